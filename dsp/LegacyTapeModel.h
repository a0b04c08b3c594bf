#pragma once
// Legacy tape model. Pass-through shell until the model itself lands.

class LegacyTapeModel {
public:
    LegacyTapeModel() = default;
    LegacyTapeModel(const LegacyTapeModel&) = delete;
    LegacyTapeModel& operator=(const LegacyTapeModel&) = delete;

    void SetLegacyTapeModelRate(int fs) { sampleRate = fs; }
    void ProcessLegacyTapeModel(double** /*channels*/, int /*count*/) {}
    // "Bias level": stores biasDb and designs the four shelves again at the stored rate.
    void SetLegacyBias(double dB) { biasDb = dB; }
    // "Deck type": the deck equaliser's row.
    void SetLegacyDeck(int deck) { deckIndex = deck; }

    int channelCount = 2;
    int sampleRate = 44100;
    double biasDb = 0.0;
    bool hissOn = true;
    double hissLevel = 1.5848931924613877e-4;
    int deckIndex = 0;
    double levelDb[2] = {0.0, 0.0};
};
