#pragma once
// Base of every plug-in: the configuration record, the parameters, the preset slots
// and the state callbacks.

#include <memory>
#include <string>
#include <vector>

#include "iplug/Config.h"
#include "iplug/IParam.h"
#include "iplug/IPlugChunk.h"
#include "iplug/IPlugConstants.h"

namespace iplug {

// One channel configuration of a channel I/O string such as "1-1 2-2": buses with
// their channel counts ("2.2-2" would be two input buses).
struct IOConfig {
    std::vector<int> inputBuses;
    std::vector<int> outputBuses;
    int NInputChannels() const;
    int NOutputChannels() const;
};

// Parses a channel I/O string; returns false (and no configurations) when it is malformed.
bool ParseChannelIOStr(const char* text, std::vector<IOConfig>& configs);

// A preset slot: a name and a state record.
struct IPreset {
    bool mInitialized = false;
    std::string mName = "empty";
    IByteChunk mChunk;
};

class IPluginBase {
public:
    explicit IPluginBase(const Config& config);
    virtual ~IPluginBase() = default;
    IPluginBase(const IPluginBase&) = delete;
    IPluginBase& operator=(const IPluginBase&) = delete;

    const Config& GetConfig() const { return mConfig; }
    const char* GetPluginName() const { return mConfig.pluginName; }
    const char* GetProductName() const { return mConfig.productName; }
    const char* GetMfrName() const { return mConfig.mfrName; }
    int GetPluginVersion() const { return mConfig.vendorVersion; }
    std::string GetPluginVersionStr() const { return VersionText(mConfig.vendorVersion); }
    int GetUniqueID() const { return mConfig.uniqueID; }
    int GetMfrID() const { return mConfig.mfrID; }
    const std::vector<IOConfig>& GetIOConfigs() const { return mIOConfigs; }

    int NParams() const { return static_cast<int>(mParams.size()); }
    IParam* GetParam(int idx) {
        return idx >= 0 && idx < NParams() ? mParams[static_cast<size_t>(idx)].get() : nullptr;
    }
    const IParam* GetParam(int idx) const {
        return idx >= 0 && idx < NParams() ? mParams[static_cast<size_t>(idx)].get() : nullptr;
    }

    // Sets every parameter to its default value; runs no change callback.
    void DefaultParamValues();

    // --- State callbacks (overridden by the plug-in) ---------------------------------
    // Appends the state record to chunk; returns whether the chunk is non-empty.
    virtual bool WriteStateChunk(IByteChunk& chunk) const;
    // Reads a state record at startPos; returns the position behind it or -1.
    virtual int ReadStateChunk(const IByteChunk& chunk, int startPos);
    // For readers of a byte stream, which take a record's bytes and no more: the number
    // of bytes at the start of a record that tell its size, and the size in bytes of the
    // record whose first StateRecordHeaderBytes() bytes header holds (-1 when they start
    // no record this plug-in reads, such as one longer than it ever writes).
    // The default record is one double per parameter.
    virtual int StateRecordHeaderBytes() const { return 0; }
    virtual int StateRecordSize(const IByteChunk& header) const;

    // --- Preset slots ---------------------------------------------------------------
    int NPresets() const { return static_cast<int>(mPresets.size()); }
    int GetCurrentPresetIdx() const { return mCurrentPresetIdx; }
    const char* GetPresetName(int idx) const;
    bool IsPresetInitialized(int idx) const;
    // Fills up to nPresets unfilled slots with the current state, named name ("Empty" when null).
    void MakeDefaultPreset(const char* name = nullptr, int nPresets = 1);
    // Stores the current state in the current slot, optionally renaming it.
    void ModifyCurrentPreset(const char* name = nullptr);
    // Restores slot idx: an unfilled slot is filled with the current state and named
    // "user preset N"; a filled one is read back through ReadStateChunk.
    bool RestorePreset(int idx);

protected:
    IParam* AddParam() {
        mParams.push_back(std::make_unique<IParam>());
        return mParams.back().get();
    }

private:
    Config mConfig;
    std::vector<IOConfig> mIOConfigs;
    std::vector<std::unique_ptr<IParam>> mParams;
    std::vector<IPreset> mPresets;
    int mCurrentPresetIdx = 0;
};

} // namespace iplug
