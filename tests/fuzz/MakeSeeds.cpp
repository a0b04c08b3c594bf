// Writes the seed inputs of the fuzz targets from the plug-in's own files, sound and damaged:
// state records, program files, preferences and editor messages.
//   ferrovane_fuzz_seeds OUTDIR   (makes OUTDIR/state, /fxp, /preferences, /editor)

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "iplug/Base64.h"
#include "iplug/IPlugFxp.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies the chunk's Size() bytes starting at GetData(); an empty chunk gives an empty vector.
Bytes FromChunk(const iplug::IByteChunk& chunk) {
    return Bytes(chunk.GetData(), chunk.GetData() + chunk.Size());
}
// Takes the string's bytes without a terminating NUL, so an empty text gives an empty seed and a
// NUL inside the text stays in.
Bytes FromText(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A state record around a JSON text: its length (32-bit little-endian), then the text.
Bytes Record(const std::string& json) {
    // The size is cast to 32 bits for the length field; the text itself goes in unchanged.
    const auto n = static_cast<std::uint32_t>(json.size());
    // Lowest byte first: a 300-byte text (0x12C) gives 0x2C, 0x01, 0x00, 0x00.
    Bytes b = {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
               static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    // The text follows the four length bytes directly, with no terminator, so the record holds 4 +
    // json.size() bytes.
    b.insert(b.end(), json.begin(), json.end());
    return b;
}

// Overwrites the first four bytes in place with n, little-endian as Record writes it; the record
// must already hold at least four bytes, and the bytes after them are left as they were.
void SetLength(Bytes& record, std::uint32_t n) {
    for (int i = 0; i < 4; ++i)
        record[static_cast<size_t>(i)] = static_cast<std::uint8_t>(n >> (8 * i));
}

// The base64 alphabet has no quote or backslash, so the result can go between JSON quotes as it
// is, as the page messages below put it.
std::string Base64(const std::string& text) {
    return iplug::Base64Encode(text.data(), text.size());
}

// Truncates on open, so a seed written again replaces the old file rather than growing it.
bool Write(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream's state reflects both a failed open and a failed write, so either gives false.
    return static_cast<bool>(out);
}

} // namespace

// Every seed is built in memory first and written only at the end; exit code 2 means a usage
// error, and 1 means a file that could not be written.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: ferrovane_fuzz_seeds OUTDIR\n", stderr);
        return 2;
    }
    const fs::path out = argv[1];
    std::vector<std::pair<fs::path, Bytes>> seeds;
    // The seed goes to OUTDIR/kind/name; its folder is made only when the seeds are written.
    const auto add = [&](const char* kind, const char* name, Bytes bytes) {
        seeds.emplace_back(out / kind / name, std::move(bytes));
    };

    // NewInstance points the plug-in's per-user folder at a temporary one before making the
    // instance, so making seeds touches no real home folder.
    const auto plugin = fuzzsupport::NewInstance();
    iplug::IByteChunk chunk;
    plugin->SaveState(chunk);
    // The record of a fresh instance, taken before any parameter is set.
    const Bytes plain = FromChunk(chunk);
    // Built here, before the parameters change, so "fxp/default" and the damaged copies made from
    // it carry the default values.
    const Bytes plainFxp = FromChunk(iplug::MakeProgramFile(*plugin));
    // Four parameters move off their defaults so that the "changed" record differs from the
    // default one.
    plugin->GetParam(kInputLevel)->Set(-4.5);
    plugin->GetParam(kDeckType)->Set(7);
    plugin->GetParam(kOversampling)->Set(0);
    plugin->GetParam(kHissLevel)->Set(-60.25);
    // Without this the second SaveState would add its record after the first one in the same
    // chunk.
    chunk.Clear();
    plugin->SaveState(chunk);
    const Bytes changed = FromChunk(chunk);

    // State records as the framework and as a VST3 host carry them, and damaged ones.
    add("state", "default", plain);
    add("state", "changed", changed);
    Bytes withFlag = changed;
    // A 32-bit little-endian 1 behind the record: the bypass flag that a VST3 host's component
    // state carries after it.
    withFlag.insert(withFlag.end(), {1, 0, 0, 0});
    add("state", "vst3-bypassed", withFlag);
    // Keeps the first half of the bytes, so the record's text stops midway.
    add("state", "truncated",
        Bytes(changed.begin(), changed.begin() + static_cast<long>(changed.size() / 2)));
    Bytes tooLong = changed;
    // The field gets the whole record's size, which also counts the four length bytes, so it
    // claims four bytes more than follow it.
    SetLength(tooLong, static_cast<std::uint32_t>(changed.size()));
    add("state", "length-beyond-the-end", tooLong);
    Bytes huge = plain;
    // The largest positive 32-bit signed value, far beyond the bytes that follow.
    SetLength(huge, 0x7fffffffu);
    add("state", "length-huge", huge);
    // A length field of zero with no text behind it.
    add("state", "length-zero", Bytes{0, 0, 0, 0});
    // Two bytes, fewer than the four that a length field needs.
    add("state", "short", Bytes{7, 0});
    // An unknown version, a fraction for a list parameter, a name the plug-in has no parameter
    // for, and an input level outside its range, listed in an order of their own.
    add("state", "reordered-and-unknown",
        Record(
            R"({"version":"9.9","params":[{"name":"Deck type","value":3.5},{"name":"Tape speed","value":2},)"
            R"({"name":"Input level","value":25},{"name":"HF EQ","value":12}]})"));
    // A boolean where a number is expected, with the version key placed after the parameters.
    add("state", "value-not-a-number",
        Record(
            R"({"params":[{"name":"Hiss","value":0.0},{"name":"Bias level","value":true}],"version":"2.1.3"})"));
    // The '\0' is appended as a char, so it stays in the text, and the length field counts it and
    // the "trailing" after it.
    add("state", "nul-inside", Record(std::string(R"({"params":[]})") + '\0' + "trailing"));

    // Program files: sound, cut short, of another plug-in, with a damaged record.
    add("fxp", "default", plainFxp);
    // The plug-in still holds the four changed values, so this program file carries them.
    add("fxp", "changed", FromChunk(iplug::MakeProgramFile(*plugin)));
    add("fxp", "truncated", Bytes(plainFxp.begin(), plainFxp.begin() + 70));
    // Each damaged seed starts from its own copy, so plainFxp stays whole for the next one.
    Bytes foreign = plainFxp;
    foreign[16] = 'Z';
    add("fxp", "other-plug-in", foreign);
    Bytes damaged = plainFxp;
    damaged[68 + 30] = '}';
    add("fxp", "damaged-record", damaged);
    Bytes noMark = plainFxp;
    noMark.erase(noMark.begin() + 60, noMark.begin() + 68);
    add("fxp", "record-without-framework-header", noMark);

    // Preferences.
    for (const auto& [name, text] :
         std::vector<std::pair<const char*, std::string>>{{"dark", R"({"dark":2})"},
                                                          {"text", R"({"dark":"1"})"},
                                                          {"fraction", R"({"dark":1.5})"},
                                                          {"boolean", R"({"dark":true})"},
                                                          {"beyond-int", R"({"dark":99999999999})"},
                                                          {"other-keys", R"({"other":[1,{}],"dark":-1})"},
                                                          {"array", "[1]"},
                                                          {"empty", ""},
                                                          {"cut", R"({"dark":)"}})
        add("preferences", name, FromText(text));

    // Editor messages: byte 0 chooses the way in (0: as the page sends them; 1 to 4: tags
    // 101, 102, 999 and -99 with the rest as payload).
    const auto page = [](const std::string& json) { return FromText(std::string(1, '\0') + json); };
    // Through data[0] % 5 in the editor target, the way bytes '\1' to '\4' pick the tags 101, 102,
    // 999 and -99 in that order; page's '\0' picks the framework's dispatch.
    const auto tagged = [](char way, const std::string& payload) {
        return FromText(std::string(1, way) + payload);
    };
    add("editor", "value", page(R"({"msg":"SPVFUI","paramIdx":0,"value":0.75})"));
    add("editor", "value-list", page(R"({"msg":"SPVFUI","paramIdx":13,"value":0.5})"));
    // 4294967307 is 2^32 + 11, beyond both int and a 32-bit unsigned value.
    add("editor", "value-beyond-int", page(R"({"msg":"SPVFUI","paramIdx":4294967307,"value":1})"));
    add("editor", "gesture", page(R"({"msg":"BPCFUI","paramIdx":3})"));
    // The data field carries the payload in base64, and msgTag picks which of the plug-in's
    // handlers reads it.
    add("editor", "save",
        page(R"({"msg":"SAMFUI","msgTag":102,"ctrlTag":-1,"data":")" + Base64("Mix 1") + "\"}"));
    add("editor", "load-empty",
        page(R"({"msg":"SAMFUI","msgTag":101,"ctrlTag":-1,"data":")" + Base64("Empty") + "\"}"));
    add("editor", "colour-mode",
        page(R"({"msg":"SAMFUI","msgTag":999,"ctrlTag":-1,"data":")" + Base64(R"({"dark":"2"})") + "\"}"));
    add("editor", "resize",
        page(R"({"msg":"SAMFUI","msgTag":-99,"ctrlTag":-1,"data":")" + Base64(R"({"x":1000,"y":800})") +
             "\"}"));
    add("editor", "keys",
        page(R"({"msg":"SKPFUI","keyCode":32,"utf8":" ","S":false,"C":false,"A":false,"isUp":false})"));
    add("editor", "tag-load", tagged('\1', "Empty"));
    add("editor", "tag-save", tagged('\2', "Mix 1"));
    add("editor", "tag-colour-mode", tagged('\3', R"({"dark":"2"})"));
    // A fractional height.
    add("editor", "tag-resize", tagged('\4', R"({"x":1000,"y":812.9})"));
    // A width beyond any int and a negative height.
    add("editor", "tag-resize-huge", tagged('\4', R"({"x":1e300,"y":-5})"));

    // Each seed's folder is made just before its file; if making the folder fails, the failure
    // shows up when the file is written.
    for (const auto& [path, bytes] : seeds) {
        std::error_code ec;
        fs::create_directories(path.parent_path(), ec);
        if (!Write(path, bytes)) {
            // Stops at the first seed that cannot be written; the files written before it stay.
            std::fprintf(stderr, "ferrovane_fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
