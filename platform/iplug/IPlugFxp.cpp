/*
 * Reads and writes program files. MakeProgramFile puts the framework mark and header version in
 * front of the plug-in's state record, then adds the 60-byte big-endian header in front of that,
 * and SaveProgramAsFXP writes those bytes atomically. LoadProgramFromFXP reads a file of at most
 * 16 MB and hands it to LoadProgramFromBytes. That function checks the header, then either reads
 * an opaque state chunk or applies a list of normalised parameter values. Only after one of those
 * succeeds is the state stored in the current preset slot under the file's name, restored from
 * there and sent to the page.
 */
#include "iplug/IPlugFxp.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "iplug/IPlugAPIBase.h"
#include "iplug/IPlugPaths.h"

namespace iplug {

namespace {

// An opaque-chunk header is 60 bytes; a parameter-list file has no chunk-size field, so its values
// start at kHeaderSize - 4 = 56.
constexpr int kHeaderSize = 60; // up to and including the chunk-size field
constexpr int kProgramNameOffset = 28;
constexpr int kProgramNameSize = 28;
constexpr int kFormatVersion = 1;
constexpr int kFrameworkHeaderVersion = 0x00010000;
constexpr char kFileMagic[4] = {'C', 'c', 'n', 'K'};
constexpr char kChunkMagic[4] = {'F', 'P', 'C', 'h'};
constexpr char kParamsMagic[4] = {'F', 'x', 'C', 'k'};
constexpr char kFrameworkMark[4] = {'t', 'f', 'f', 'p'};
// 16u << 20 is 16 MiB, the limit handed to ReadWholeFile.
constexpr size_t kMaxProgramFileBytes = 16u << 20; // far more than any state record

void PutBigEndian(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Reads without a bounds check, so every caller first makes sure pos + 4 lies within the chunk.
uint32_t GetBigEndian(const IByteChunk& chunk, int pos) {
    const uint8_t* p = chunk.GetData() + pos;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Bounds-checked, so probing past the end of a short file just reports no match.
bool HasBytes(const IByteChunk& chunk, int pos, const char (&bytes)[4]) {
    return pos >= 0 && pos + 4 <= chunk.Size() && std::memcmp(chunk.GetData() + pos, bytes, 4) == 0;
}

bool Fail(std::string* error, const char* reason) {
    if (error) *error = reason;
    return false;
}

// Version 1.2.3 packs to 1*10000 + 2*100 + 3 = 10203; the loader never checks this field.
int PackedVersion(int vendorVersion) {
    return VersionMajor(vendorVersion) * 10000 + VersionMinor(vendorVersion) * 100 +
           VersionPatch(vendorVersion);
}

} // namespace

IByteChunk MakeProgramFile(const IPluginBase& plugin) {
    // The chunk: the framework header, then the plug-in's state record behind it.
    IByteChunk chunk;
    chunk.PutBytes(kFrameworkMark, 4);
    const int32_t headerVersion = kFrameworkHeaderVersion; // little-endian, like the record
    chunk.Put(&headerVersion);
    plugin.WriteStateChunk(chunk);

    uint8_t header[kHeaderSize] = {};
    std::memcpy(header, kFileMagic, 4);
    // The byte-size field counts the chunk plus the whole 60-byte header.
    PutBigEndian(header + 4, static_cast<uint32_t>(chunk.Size() + kHeaderSize));
    std::memcpy(header + 8, kChunkMagic, 4);
    PutBigEndian(header + 12, kFormatVersion);
    PutBigEndian(header + 16, static_cast<uint32_t>(plugin.GetUniqueID()));
    PutBigEndian(header + 20, static_cast<uint32_t>(PackedVersion(plugin.GetPluginVersion())));
    PutBigEndian(header + 24, static_cast<uint32_t>(plugin.NParams()));
    // A name of 28 bytes or more fills the field with no NUL; the loader's 29-byte buffer adds
    // one.
    const char* slotName = plugin.GetPresetName(plugin.GetCurrentPresetIdx());
    std::memcpy(header + kProgramNameOffset, slotName,
                std::min(std::strlen(slotName), size_t{kProgramNameSize}));
    PutBigEndian(header + 56, static_cast<uint32_t>(chunk.Size()));

    IByteChunk file;
    file.PutBytes(header, kHeaderSize);
    file.PutChunk(chunk);
    return file;
}

bool SaveProgramAsFXP(const IPluginBase& plugin, const std::string& path) {
    const IByteChunk file = MakeProgramFile(plugin);
    return WriteFileAtomically(path, file.GetData(), static_cast<size_t>(file.Size()));
}

bool LoadProgramFromBytes(IPlugAPIBase& plugin, const IByteChunk& file, std::string* error) {
    // 56 bytes cover every fixed field read below, up to the end of the name at 28 + 28; an
    // opaque-chunk file must also reach 60, which is checked in its branch.
    if (file.Size() < kHeaderSize - 4) return Fail(error, "too short for a program file");
    if (!HasBytes(file, 0, kFileMagic)) return Fail(error, "not a program file (no \"CcnK\" mark)");
    if (GetBigEndian(file, 12) != static_cast<uint32_t>(kFormatVersion))
        return Fail(error, "unknown program file format version");
    if (GetBigEndian(file, 16) != static_cast<uint32_t>(plugin.GetUniqueID()))
        return Fail(error, "a program file of another plug-in");

    char nameBytes[kProgramNameSize + 1] = {};
    std::memcpy(nameBytes, file.GetData() + kProgramNameOffset, kProgramNameSize);
    const std::string programName(nameBytes); // cut at the first NUL

    if (HasBytes(file, 8, kChunkMagic)) {
        if (file.Size() < kHeaderSize) return Fail(error, "too short for a program file");
        // The chunk-size field is not trusted; the state record carries its own length.
        const int statePos = HasBytes(file, kHeaderSize, kFrameworkMark) ? kHeaderSize + 8 : kHeaderSize;
        if (plugin.ReadStateChunk(file, statePos) < 0)
            return Fail(error, "the state in the program file is unreadable");
    } else if (HasBytes(file, 8, kParamsMagic)) {
        // A list of normalised values as 32-bit big-endian floats, by parameter index.
        const uint32_t count = GetBigEndian(file, 24);
        // Example: a 68-byte file holds (68 - 56) / 4 = 3 values, so a count of 4 is refused.
        if (count > static_cast<uint32_t>((file.Size() - (kHeaderSize - 4)) / 4))
            return Fail(error, "the parameter list in the program file is truncated");
        // Extra values in the file are ignored, and parameters beyond the count keep their current
        // values.
        const int n = std::min(static_cast<int>(count), plugin.NParams());
        for (int i = 0; i < n; ++i) {
            const float v = std::bit_cast<float>(GetBigEndian(file, kHeaderSize - 4 + 4 * i));
            if (v == v) plugin.GetParam(i)->SetNormalized(v); // NaN is skipped
        }
        plugin.NotifyRestoredParameters(kPresetRecall);
    } else {
        return Fail(error, "unknown program file kind");
    }

    // Reached only after a successful read, so a failed load leaves the slot untouched; the slot
    // takes the current state under the file's name and is then restored from that slot.
    plugin.ModifyCurrentPreset(programName.c_str());
    plugin.RestorePreset(plugin.GetCurrentPresetIdx());
    plugin.SendAllParameterValuesToPage();
    return true;
}

bool LoadProgramFromFXP(IPlugAPIBase& plugin, const std::string& path, std::string* error) {
    IByteChunk file;
    std::string why;
    // File-system errors (missing file, folder, FIFO, too large) return here before any state is
    // touched.
    if (!ReadWholeFile(path, file, kMaxProgramFileBytes, &why)) {
        if (error) *error = "cannot read the file: " + why;
        return false;
    }
    return LoadProgramFromBytes(plugin, file, error);
}

} // namespace iplug
