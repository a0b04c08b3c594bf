#pragma once
// Current tape model. Pass-through shell until the model itself lands.

class TapeModel {
public:
    TapeModel() = default;
    TapeModel(const TapeModel&) = delete;
    TapeModel& operator=(const TapeModel&) = delete;

    void SetTapeModelChannels(int count) { channelCount = count < 2 ? count : 2; }
    void SetTapeModelRate(int fs) { sampleRate = fs; }
    void ProcessTapeModel(double** /*channels*/, int /*count*/) {}

    void SetTapeModelBias(double /*dB*/) {}
    void SetTapeModelHfEq(double /*dB*/) {}
    void SetTapeModelDeck(int /*deck*/) {}
    void SetTapeModelHiss(bool /*on*/) {}
    void SetTapeModelHissLevel(double /*dB*/) {}

    int channelCount = 2;
    int sampleRate = 44100;
    double levelDb[2] = {0.0, 0.0};
};
