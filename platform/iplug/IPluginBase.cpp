/*
 * Turns a channel I/O string into bus configurations, builds the parameters and preset slots that
 * the Config asks for, and saves or restores state as one double per parameter. Preset slots keep
 * chunks written by WriteStateChunk and read back by ReadStateChunk. Because both are virtual, an
 * override changes the record that MakeDefaultPreset, ModifyCurrentPreset and RestorePreset store
 * and load.
 */
#include "iplug/IPluginBase.h"

#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <sstream>

namespace iplug {

int IOConfig::NInputChannels() const {
    return std::accumulate(inputBuses.begin(), inputBuses.end(), 0);
}
int IOConfig::NOutputChannels() const {
    return std::accumulate(outputBuses.begin(), outputBuses.end(), 0);
}

// Appends to buses, so callers pass an empty vector. Each dot-separated item must be one to three
// digits: "2.2" gives {2,2}, while "2..2" fails on its empty item.
static bool ParseBuses(const std::string& text, std::vector<int>& buses) {
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, '.')) {
        if (item.empty() || item.size() > 3 || item.find_first_not_of("0123456789") != std::string::npos)
            return false;
        buses.push_back(std::atoi(item.c_str()));
    }
    return !buses.empty();
}

// Tokens are split on whitespace and then at their first dash: "1-1 2.2-2" gives two
// configurations, the second with input buses {2,2}. A single bad token such as "1-1-1" clears
// every configuration.
bool ParseChannelIOStr(const char* text, std::vector<IOConfig>& configs) {
    configs.clear();
    if (!text) return false;
    std::stringstream ss(text);
    std::string token;
    while (ss >> token) {
        const auto dash = token.find('-');
        IOConfig config;
        if (dash == std::string::npos || !ParseBuses(token.substr(0, dash), config.inputBuses) ||
            !ParseBuses(token.substr(dash + 1), config.outputBuses)) {
            configs.clear();
            return false;
        }
        configs.push_back(std::move(config));
    }
    return !configs.empty();
}

IPluginBase::IPluginBase(const Config& config) : mConfig(config) {
    // The result is ignored, so a malformed or null string leaves mIOConfigs empty.
    ParseChannelIOStr(config.channelIOStr, mIOConfigs);
    mParams.reserve(static_cast<size_t>(config.nParams));
    for (int i = 0; i < config.nParams; ++i)
        AddParam();
    // A negative preset count gives no slots, so every preset call below has nothing to act on.
    mPresets.resize(static_cast<size_t>(config.nPresets > 0 ? config.nPresets : 0));
}

void IPluginBase::DefaultParamValues() {
    for (auto& p : mParams)
        p->SetToDefault();
}

bool IPluginBase::WriteStateChunk(IByteChunk& chunk) const {
    for (const auto& p : mParams) {
        const double v = p->Value();
        chunk.Put(&v);
    }
    // With zero parameters, the default record is empty and this returns false.
    return chunk.Size() > 0;
}

int IPluginBase::ReadStateChunk(const IByteChunk& chunk, int startPos) {
    // A short record sets nothing.
    const int64_t size = static_cast<int64_t>(mParams.size()) * static_cast<int64_t>(sizeof(double));
    // The size check runs before any read: with 3 parameters, at least 24 bytes must follow
    // startPos.
    if (startPos < 0 || chunk.Size() - static_cast<int64_t>(startPos) < size) return -1;
    int pos = startPos;
    for (auto& p : mParams) {
        double v = 0.0;
        pos = chunk.Get(&v, pos);
        if (pos < 0) return -1;
        p->Set(v);
    }
    return pos;
}

// The header goes unused because the default record has a fixed size and StateRecordHeaderBytes is
// 0.
int IPluginBase::StateRecordSize(const IByteChunk& /*header*/) const {
    return NParams() * static_cast<int>(sizeof(double));
}

const char* IPluginBase::GetPresetName(int idx) const {
    return idx >= 0 && idx < NPresets() ? mPresets[static_cast<size_t>(idx)].mName.c_str() : "";
}

bool IPluginBase::IsPresetInitialized(int idx) const {
    return idx >= 0 && idx < NPresets() && mPresets[static_cast<size_t>(idx)].mInitialized;
}

void IPluginBase::MakeDefaultPreset(const char* name, int nPresets) {
    // Each pass takes the first unfilled slot, so asking for more presets than there are free
    // slots fills what is left and stops.
    for (int n = 0; n < nPresets; ++n) {
        IPreset* slot = nullptr;
        for (auto& p : mPresets) {
            if (!p.mInitialized) {
                slot = &p;
                break;
            }
        }
        if (!slot) return;
        slot->mInitialized = true;
        slot->mName = name ? name : "Empty";
        slot->mChunk.Clear();
        WriteStateChunk(slot->mChunk);
    }
}

void IPluginBase::ModifyCurrentPreset(const char* name) {
    // The index starts at 0, so with no slots this returns without writing.
    if (mCurrentPresetIdx < 0 || mCurrentPresetIdx >= NPresets()) return;
    IPreset& slot = mPresets[static_cast<size_t>(mCurrentPresetIdx)];
    slot.mChunk.Clear();
    WriteStateChunk(slot.mChunk);
    if (name) slot.mName = name;
}

bool IPluginBase::RestorePreset(int idx) {
    if (idx < 0 || idx >= NPresets()) return false;
    // The current index changes even when the read below fails.
    mCurrentPresetIdx = idx;
    IPreset& slot = mPresets[static_cast<size_t>(idx)];
    if (!slot.mInitialized) {
        slot.mInitialized = true;
        slot.mName = "user preset " + std::to_string(idx);
        slot.mChunk.Clear();
        WriteStateChunk(slot.mChunk);
        return true;
    }
    return ReadStateChunk(slot.mChunk, 0) >= 0;
}

} // namespace iplug
