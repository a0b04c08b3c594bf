#pragma once
// What the host-side battery needs beside the test host: its run settings and seeds, the
// random host behaviour (rates, block sizes, input samples, automation, damaged states) and
// a component handler that notices calls into the host from inside process().

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/vst3/HostObject.h"
#include "tests/vst3/Vst3TestHost.h"
#include "vst3/IAttributeList.h"

namespace battery {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vst3test::Block;

// ---------------------------------------------------------------------------------------
// Run settings, from the environment:
//   FERROVANE_BATTERY_SECONDS  how long each random test runs (default below)
//   FERROVANE_BATTERY_SEED     the first round's seed (default: a fresh one, printed)
//   FERROVANE_BATTERY_ROUNDS   at most this many rounds (default: as many as the time allows)
// Each round's seed is the next of a chain that starts at the first, so a round that fails
// runs again alone with FERROVANE_BATTERY_SEED=<its seed> FERROVANE_BATTERY_ROUNDS=1.

inline constexpr double kDefaultSeconds = 8.0;

struct RunSettings {
    double seconds = kDefaultSeconds;
    uint64_t seed = 0;
    long rounds = std::numeric_limits<long>::max();
};

inline RunSettings ReadRunSettings() {
    RunSettings s;
    if (const char* v = std::getenv("FERROVANE_BATTERY_SECONDS")) s.seconds = std::strtod(v, nullptr);
    if (const char* v = std::getenv("FERROVANE_BATTERY_ROUNDS")) s.rounds = std::strtol(v, nullptr, 10);
    if (const char* v = std::getenv("FERROVANE_BATTERY_SEED"))
        s.seed = std::strtoull(v, nullptr, 0);
    else
        s.seed = (uint64_t{std::random_device{}()} << 32) ^ std::random_device{}();
    return s;
}

// The seed after s (SplitMix64).
inline uint64_t NextSeed(uint64_t s) {
    uint64_t z = s + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

class Rng {
public:
    explicit Rng(uint64_t seed) : mGen(seed) {}
    // Whole number in [lo, hi].
    int64_t Int(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(mGen); }
    double Uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(mGen); }
    // Log-uniform in [lo, hi], both positive.
    double LogUniform(double lo, double hi) { return std::exp(Uniform(std::log(lo), std::log(hi))); }
    bool Chance(double p) { return Uniform(0.0, 1.0) < p; }
    template <typename T> const T& Pick(const std::vector<T>& items) {
        return items[static_cast<size_t>(Int(0, static_cast<int64_t>(items.size()) - 1))];
    }
    uint64_t Bits() { return mGen(); }

private:
    std::mt19937_64 mGen;
};

// ---------------------------------------------------------------------------------------
// Host behaviour

inline constexpr double kMinRate = 8000.0, kMaxRate = 768000.0; // the supported range
inline constexpr int kMaxBlockFrames = 8192;                    // longer host blocks are split

inline bool IsSupportedRate(double rate) {
    return rate >= kMinRate && rate <= kMaxRate;
}

// A sample rate: mostly a supported one (common rates, the bounds, any value between),
// sometimes one outside the range.
inline double RandomRate(Rng& r) {
    const double inf = std::numeric_limits<double>::infinity();
    static const std::vector<double> common = {8000,  11025, 16000,  22050,  32000,  44100,  48000,  64000,
                                               88200, 96000, 176400, 192000, 352800, 384000, 705600, 768000};
    static const std::vector<double> outside = {
        0.0,    -44100.0, 7999.999, 768000.001, 1e7, 1e300, inf,     -inf, NAN,
        4000.0, 5e-324,   1.0,      -0.0,       3e6, 999.0, 1536000, -inf, std::nextafter(8000.0, 0.0)};
    switch (r.Int(0, 9)) {
    case 0:
    case 1:
        return r.Pick(outside);
    case 2:
        return r.LogUniform(kMinRate, kMaxRate);
    case 3:
        return r.Chance(0.5) ? kMinRate : kMaxRate;
    default:
        return r.Pick(common);
    }
}

// The maximum block a host announces: usually a sane one, sometimes an extreme or invalid one.
inline int32 RandomMaxBlock(Rng& r) {
    static const std::vector<int32> sizes = {
        1,    2,    16,   32,   64,   128,  256,   480,     512,
        1000, 1024, 2048, 4096, 8192, 8193, 65536, 1 << 20, std::numeric_limits<int32>::max()};
    static const std::vector<int32> invalid = {0, -1, -512, std::numeric_limits<int32>::min()};
    if (r.Chance(0.08)) return r.Pick(invalid);
    if (r.Chance(0.2)) return static_cast<int32>(r.Int(1, 20000));
    return r.Pick(sizes);
}

// A host block's length: none, tiny, up to the announced maximum or beyond it (hosts do not
// keep to it; the framework splits what is longer than it prepared for).
inline int RandomFrames(Rng& r, int32 announcedMax, int cap = 3 * kMaxBlockFrames) {
    const int max = static_cast<int>(std::clamp<int64_t>(announcedMax, 1, cap));
    switch (r.Int(0, 19)) {
    case 0:
        return 0;
    case 1:
    case 2:
        return static_cast<int>(r.Int(1, 8));
    case 3:
    case 4:
        return max;
    case 5:
    case 6:
        return static_cast<int>(r.Int(max, std::min(cap, 2 * max + 5)));
    case 7:
        return static_cast<int>(r.Int(1, cap));
    case 8:
        return r.Chance(0.5) ? kMaxBlockFrames : kMaxBlockFrames + 1;
    default:
        return static_cast<int>(r.Int(1, max));
    }
}

// Input samples of one channel: music-like most of the time, and everything a host may
// hand over besides: silence, DC, full scale, denormals, huge values, NaN and infinities.
inline std::vector<double> RandomChannel(Rng& r, int frames, double rate) {
    std::vector<double> x(static_cast<size_t>(frames), 0.0);
    const double huge = std::numeric_limits<double>::max();
    const double denormal = std::numeric_limits<double>::denorm_min();
    auto fill = [&](auto&& f) {
        for (int i = 0; i < frames; ++i)
            x[static_cast<size_t>(i)] = f(i);
    };
    const double amp = r.Chance(0.2) ? 1.0 : std::pow(10.0, -r.Uniform(0.0, 4.0));
    switch (r.Int(0, 15)) {
    case 0:
        break; // silence
    case 1: {
        const double dc = r.Chance(0.5) ? 1.0 : r.Uniform(-1.0, 1.0);
        fill([&](int) { return dc; });
        break;
    }
    case 2:
        fill([&](int i) { return i % 2 ? -1.0 : 1.0; });
        break; // full-scale Nyquist square
    case 3: {
        const std::vector<double> tiny = {denormal, -denormal, 2.2e-310, -1e-315, 0.0, -0.0};
        fill([&](int) { return r.Pick(tiny); });
        break;
    }
    case 4: {
        const std::vector<double> loud = {1e4, -1e4, 1e5, 3.4e38, -3.5e38, 1e300, -huge, huge};
        fill([&](int) { return r.Pick(loud) * (r.Chance(0.5) ? 1.0 : -1.0); });
        break;
    }
    case 5:
    case 6:
    case 7:
    case 8: {
        const double hz = r.LogUniform(5.0, rate / 2.0);
        const double phase = r.Uniform(0.0, 6.283185307179586);
        fill([&](int i) { return amp * std::sin(phase + 6.283185307179586 * hz * i / rate); });
        break;
    }
    case 9: {
        const int period = static_cast<int>(r.Int(1, 4096));
        fill([&](int i) { return i % period == 0 ? amp : 0.0; });
        break;
    }
    default:
        fill([&](int) { return amp * r.Uniform(-1.0, 1.0); });
        break;
    }
    if (frames > 0 && r.Chance(0.08)) {
        const std::vector<double> bad = {NAN, -NAN, std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity()};
        const int64_t n = r.Int(1, std::min(frames, 6));
        for (int64_t k = 0; k < n; ++k)
            x[static_cast<size_t>(r.Int(0, frames - 1))] = r.Pick(bad);
    }
    return x;
}

inline Block RandomBlock(Rng& r, int channels, int frames, double rate) {
    Block b;
    for (int c = 0; c < channels; ++c)
        b.push_back(RandomChannel(r, frames, rate));
    return b;
}

// Whether every sample is finite as the host hands it over (32-bit hosts hold floats).
inline bool BlockFinite(const Block& b, int32 sampleSize) {
    for (const auto& ch : b)
        for (double v : ch)
            if (!std::isfinite(sampleSize == kSample32 ? double(vst3test::Plugin::ToFloat(v)) : v))
                return false;
    return true;
}

inline bool BlockWithin(const Block& b, double limit) {
    for (const auto& ch : b)
        for (double v : ch)
            if (!(std::fabs(v) <= limit)) return false;
    return true;
}

// A normalised value as hosts send them, well-behaved or not.
inline double RandomNormalized(Rng& r) {
    const double inf = std::numeric_limits<double>::infinity();
    static const std::vector<double> odd = {NAN,         -NAN,   inf, -inf, -1e300, 1e300, -0.0, -1e-12,
                                            1.0 + 1e-12, 5e-324, 2.0, -1.0, 0.5,    1.0,   0.0};
    switch (r.Int(0, 9)) {
    case 0:
    case 1:
        return r.Pick(odd);
    case 2:
        return r.Uniform(-1e6, 1e6);
    case 3:
        return r.Chance(0.5) ? 0.0 : 1.0;
    default:
        return r.Uniform(0.0, 1.0);
    }
}

// A parameter id: mostly one of the plug-in's, sometimes none of them.
inline ParamID RandomParamId(Rng& r, bool withGroup = true) {
    static const std::vector<ParamID> foreign = {vst3test::kParamCount, 16, 1000, 0x7FFFFFFF, 0xFFFFFFFF};
    if (r.Chance(0.05)) return r.Pick(foreign);
    ParamID id;
    do {
        id = static_cast<ParamID>(r.Int(0, vst3test::kParamCount - 1));
    } while (!withGroup && id == vst3test::kGroup);
    return id;
}

// Random automation for a block of `frames` frames: a few parameters, each with a few
// points, at offsets inside the block and now and then outside it.
inline void QueueRandomAutomation(Rng& r, vst3test::Plugin& p, int frames, bool withGroup = true) {
    const int64_t changes = r.Chance(0.4) ? 0 : (r.Chance(0.9) ? r.Int(1, 3) : r.Int(4, 20));
    for (int64_t k = 0; k < changes; ++k) {
        const ParamID id = RandomParamId(r, withGroup);
        const int64_t points = r.Int(1, 3);
        for (int64_t j = 0; j < points; ++j) {
            const int32 offset = r.Chance(0.05) ? static_cast<int32>(r.Int(-10, frames + 10))
                                                : static_cast<int32>(r.Int(0, std::max(0, frames - 1)));
            p.Queue(id, RandomNormalized(r), offset);
        }
    }
}

// The latency a host is to read: 5 samples while oversampling, none otherwise ("Auto"
// oversamples up to 96 kHz).
inline uint32 ExpectedLatency(double rate, int oversamplingItem) {
    switch (oversamplingItem) {
    case 1:
    case 2:
        return 5;
    case 3:
        return std::floor(192000.0 / rate) >= 2.0 ? 5 : 0;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------
// States

// A component state taken apart: the record's text and the bypass flag behind it.
struct StateParts {
    bool ok = false;
    std::string text;
    int32_t flag = 0;
};

inline StateParts SplitState(const std::vector<uint8_t>& bytes) {
    StateParts s;
    if (bytes.size() < 8) return s;
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i)
        n |= uint32_t{bytes[static_cast<size_t>(i)]} << (8 * i);
    if (n > 0x7FFFFFFF || bytes.size() != size_t{n} + 8) return s;
    s.text.assign(bytes.begin() + 4, bytes.begin() + 4 + n);
    uint32_t f = 0;
    for (int i = 0; i < 4; ++i)
        f |= uint32_t{bytes[4 + n + static_cast<size_t>(i)]} << (8 * i);
    s.flag = static_cast<int32_t>(f);
    s.ok = true;
    return s;
}

inline void PutLe32(std::vector<uint8_t>& bytes, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline std::vector<uint8_t> MakeState(const std::string& text, int32_t flag) {
    std::vector<uint8_t> bytes;
    PutLe32(bytes, static_cast<uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    PutLe32(bytes, static_cast<uint32_t>(flag));
    return bytes;
}

// Compact, as the plug-in writes its records.
inline std::string Dump(const nlohmann::json& doc) {
    return doc.dump();
}

// The state as the plug-in holds it after restoring `state`: a restore never turns
// "Auto input" on.
inline std::vector<uint8_t> AsRestored(const std::vector<uint8_t>& state) {
    const StateParts parts = SplitState(state);
    if (!parts.ok) return state;
    nlohmann::json doc = nlohmann::json::parse(parts.text);
    for (auto& element : doc["params"])
        if (element["name"] == "Auto input" && element["value"].get<double>() >= 0.5) element["value"] = 0.0;
    return MakeState(Dump(doc), parts.flag);
}

// The names and ranges of the parameters, as the plug-in describes them to the host.
struct ParamRange {
    std::string name;
    double min = 0.0, max = 1.0;
    bool stepped = false;
};

// A well-formed state: one record of the 15 parameters in index order, each value within
// its range, then a bypass flag of 0 or 1. Empty when so, else what is wrong.
inline std::string CheckStateShape(const std::vector<uint8_t>& state, const std::vector<ParamRange>& ranges) {
    const StateParts parts = SplitState(state);
    if (!parts.ok) return "the record's length does not fit the state's size";
    if (parts.flag != 0 && parts.flag != 1) return "bypass flag " + std::to_string(parts.flag);
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(parts.text);
    } catch (const nlohmann::json::exception& e) {
        return std::string("the record does not parse: ") + e.what();
    }
    if (!doc.is_object() || !doc.contains("params") || !doc["params"].is_array()) return "no params array";
    const auto& params = doc["params"];
    if (params.size() != ranges.size()) return "params has " + std::to_string(params.size()) + " entries";
    for (size_t i = 0; i < ranges.size(); ++i) {
        const auto& e = params[i];
        if (!e.is_object() || !e.contains("name") || e["name"] != ranges[i].name || !e.contains("value") ||
            !e["value"].is_number_float())
            return "entry " + std::to_string(i) + " is not " + ranges[i].name + ": " + e.dump();
        const double v = e["value"].get<double>();
        if (!(v >= ranges[i].min && v <= ranges[i].max) || (ranges[i].stepped && v != std::round(v)))
            return ranges[i].name + " holds " + e["value"].dump();
    }
    if (doc.value("version", "") != "2.1.3") return "version " + doc.value("version", "");
    return "";
}

// What restoring a damaged state is to do.
enum class Expect {
    Refusal, // setState fails, and nothing changes
    Either,  // either; when it succeeds the state holds a well-formed record
    Exactly, // setState succeeds, and the instance then holds `expected`
};

struct Damaged {
    const char* what = "";
    std::vector<uint8_t> bytes;
    Expect expect = Expect::Either;
    std::vector<uint8_t> expected; // for Exactly, as the plug-in writes it back
    int maxReadPerCall = 0;        // the host stream's pieces (0: whole)
};

// Where to cut a state of `size` bytes short: in its length field, in its bypass flag or
// anywhere in between.
inline size_t CutPoint(Rng& r, size_t size) {
    const int64_t n = static_cast<int64_t>(size);
    switch (r.Int(0, 2)) {
    case 0:
        return static_cast<size_t>(r.Int(0, std::min<int64_t>(8, n - 1)));
    case 1:
        return static_cast<size_t>(r.Int(std::max<int64_t>(0, n - 8), n - 1));
    default:
        return static_cast<size_t>(r.Int(0, n - 1));
    }
}

// One damaged (or merely unusual) variant of a state the plug-in wrote.
inline Damaged DamageState(Rng& r, const std::vector<uint8_t>& state, const std::vector<ParamRange>& ranges) {
    const StateParts parts = SplitState(state);
    const nlohmann::json doc = nlohmann::json::parse(parts.text);
    auto withText = [&](const std::string& text) { return MakeState(text, parts.flag); };
    auto edited = [&](auto&& edit) {
        nlohmann::json d = doc;
        edit(d);
        return d;
    };
    const size_t which = static_cast<size_t>(r.Int(0, static_cast<int64_t>(ranges.size()) - 1));
    const std::string& name = ranges[which].name;
    auto entryOf = [&](nlohmann::json& d, const std::string& n) -> nlohmann::json& {
        for (auto& e : d["params"])
            if (e["name"] == n) return e;
        return d["params"][0];
    };
    Damaged d;
    int64_t kind = r.Int(0, 24);
    if (kind >= 18 && kind <= 20 && r.Chance(0.8)) kind = 2; // the large ones cost the most time
    switch (kind) {
    case 0:
        d.what = "cut short";
        d.bytes.assign(state.begin(), state.begin() + static_cast<std::ptrdiff_t>(CutPoint(r, state.size())));
        d.expect = Expect::Refusal;
        break;
    case 1: {
        d.what = "length field changed";
        d.bytes = state;
        const uint32_t n = static_cast<uint32_t>(parts.text.size());
        const std::vector<uint32_t> lengths = {n - 1,          n + 1,      0,          n + 4,     n / 2,
                                               (1u << 20) + 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        uint32_t v = r.Pick(lengths);
        if (r.Chance(0.3)) v = static_cast<uint32_t>(r.Bits());
        if (v == n) v = n + 1;
        for (int i = 0; i < 4; ++i)
            d.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        d.expect = Expect::Refusal;
        break;
    }
    case 2: {
        d.what = "bytes of the text changed";
        d.bytes = state;
        const int64_t flips = r.Int(1, 4);
        for (int64_t k = 0; k < flips; ++k)
            d.bytes[static_cast<size_t>(r.Int(4, static_cast<int64_t>(parts.text.size()) + 3))] =
                static_cast<uint8_t>(r.Int(0, 255));
        d.expect = Expect::Either;
        break;
    }
    case 3: {
        d.what = "another bypass flag";
        const int32_t flag =
            r.Chance(0.5) ? static_cast<int32_t>(r.Int(0, 1)) : static_cast<int32_t>(r.Bits());
        d.bytes = MakeState(parts.text, flag);
        d.expect = Expect::Exactly;
        d.expected = AsRestored(MakeState(parts.text, flag != 0 ? 1 : 0));
        break;
    }
    case 4:
        d.what = "bytes behind the bypass flag";
        d.bytes = state;
        for (int64_t k = r.Int(1, 64); k > 0; --k)
            d.bytes.push_back(static_cast<uint8_t>(r.Int(0, 255)));
        d.expect = Expect::Exactly;
        d.expected = AsRestored(state);
        break;
    case 5:
        d.what = "read in small pieces";
        d.bytes = state;
        d.maxReadPerCall = static_cast<int>(r.Int(1, 7));
        d.expect = Expect::Exactly;
        d.expected = AsRestored(state);
        break;
    case 6: {
        d.what = "entries in another order, with foreign ones";
        nlohmann::json e = doc;
        auto& params = e["params"];
        for (size_t i = params.size(); i > 1; --i)
            std::swap(params[i - 1], params[static_cast<size_t>(r.Int(0, static_cast<int64_t>(i) - 1))]);
        params.push_back({{"name", "Tape speed"}, {"value", 30.0}});
        params.push_back({{"name", "hf eq"}, {"value", "loud"}}); // letter case matters: no parameter
        params.push_back({{"name", "Input levelx"}, {"value", nullptr}});
        e["comment"] = {1, 2, 3};
        e["version"] = "9.9.9";
        d.bytes = withText(r.Chance(0.5) ? Dump(e) : e.dump(2)); // white space is allowed
        d.expect = Expect::Exactly;
        d.expected = AsRestored(state);
        break;
    }
    case 7: {
        d.what = "a value far outside its range";
        const std::vector<double> wild = {1e308, -1e308, 1e20,   -1e20,
                                          1e6,   -1e6,   5e-324, 1.7976931348623157e308};
        const double v = r.Pick(wild);
        d.bytes = withText(Dump(edited([&](nlohmann::json& x) { entryOf(x, name)["value"] = v; })));
        d.expect = Expect::Exactly;
        const ParamRange& range = ranges[which];
        const double held = std::fabs(v) < 1.0 && !range.stepped ? std::clamp(v, range.min, range.max)
                                                                 : (v > 0 ? range.max : range.min);
        d.expected = AsRestored(MakeState(
            Dump(edited([&](nlohmann::json& x) { entryOf(x, name)["value"] = held; })), parts.flag));
        if (std::fabs(v) < 1.0 && range.stepped) d.expect = Expect::Either; // rounds to 0 or stays
        break;
    }
    case 8: {
        d.what = "one parameter named twice; the later wins";
        const ParamRange& range = ranges[which];
        const double v = range.stepped ? std::floor((range.min + range.max) / 2.0)
                                       : range.min + (range.max - range.min) / 3.0;
        nlohmann::json e = doc;
        e["params"].push_back({{"name", name}, {"value", v}});
        d.bytes = withText(Dump(e));
        d.expect = Expect::Exactly;
        d.expected = AsRestored(
            MakeState(Dump(edited([&](nlohmann::json& x) { entryOf(x, name)["value"] = v; })), parts.flag));
        break;
    }
    case 9: {
        d.what = "a value that is not a number";
        const std::vector<nlohmann::json> notNumbers = {
            "1.0", true, false, nullptr, nlohmann::json::array(), nlohmann::json::object()};
        const nlohmann::json v = r.Pick(notNumbers);
        d.bytes = withText(Dump(edited([&](nlohmann::json& x) { entryOf(x, name)["value"] = v; })));
        d.expect = Expect::Refusal;
        break;
    }
    case 10:
        d.what = "an entry without a value";
        d.bytes = withText(Dump(edited([&](nlohmann::json& x) { entryOf(x, name).erase("value"); })));
        d.expect = Expect::Refusal;
        break;
    case 11:
        d.what = "an entry that is not an object, or has no name";
        d.bytes = withText(Dump(edited([&](nlohmann::json& x) {
            if (r.Chance(0.5))
                x["params"][r.Int(0, 14)] = r.Chance(0.5) ? nlohmann::json(3) : nlohmann::json("Bypass");
            else
                entryOf(x, name)["name"] = r.Chance(0.5) ? nlohmann::json(7) : nlohmann::json(nullptr);
        })));
        d.expect = Expect::Refusal;
        break;
    case 12: {
        d.what = "params empty, null or missing";
        nlohmann::json e = doc;
        switch (r.Int(0, 3)) {
        case 0:
            e["params"] = nlohmann::json::array();
            break;
        case 1:
            e["params"] = nlohmann::json::object();
            break;
        case 2:
            e["params"] = nullptr;
            break;
        default:
            e.erase("params");
            break;
        }
        d.bytes = withText(Dump(e));
        d.expect = Expect::Exactly; // sets nothing
        d.expected = AsRestored(state);
        break;
    }
    case 13: {
        d.what = "params of another kind";
        const std::vector<nlohmann::json> kinds = {nlohmann::json{{"Bypass", 1.0}}, "params", 3, true};
        d.bytes = withText(Dump(edited([&](nlohmann::json& x) { x["params"] = r.Pick(kinds); })));
        d.expect = Expect::Refusal;
        break;
    }
    case 14: {
        d.what = "a record that is not an object";
        const std::vector<std::string> texts = {"[]", "3", "\"text\"", "true", "[" + parts.text + "]"};
        d.bytes = withText(r.Pick(texts));
        d.expect = Expect::Refusal;
        break;
    }
    case 15:
        d.what = "a null record";
        d.bytes = withText(r.Chance(0.5) ? "null" : " null\n");
        d.expect = Expect::Exactly; // sets nothing
        d.expected = AsRestored(state);
        break;
    case 16: {
        d.what = "a NUL inside the text";
        std::string text = parts.text;
        text[static_cast<size_t>(r.Int(0, static_cast<int64_t>(text.size()) - 2))] = '\0';
        d.bytes = withText(text);
        d.expect = Expect::Refusal;
        break;
    }
    case 17: {
        d.what = "characters after the record";
        const std::vector<std::string> tails = {"}", ",", "x", "{}", "\x01", " 0"};
        d.bytes = withText(parts.text + r.Pick(tails));
        d.expect = Expect::Refusal;
        break;
    }
    case 18: {
        d.what = "deep nesting";
        const size_t depth = static_cast<size_t>(r.Chance(0.5) ? r.Int(2, 1000) : r.Int(1000, 100000));
        std::string text = "{\"params\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
        if (r.Chance(0.5)) text = std::string(depth, '[') + std::string(depth, ']');
        if (r.Chance(0.3)) text.resize(text.size() / 2); // never closed
        d.bytes = withText(text);
        d.expect = Expect::Refusal;
        break;
    }
    case 19:
        d.what = "a record just over the size limit";
        d.bytes = withText(parts.text + std::string((size_t{1} << 20) + 1 - parts.text.size(), ' '));
        d.expect = Expect::Refusal;
        break;
    case 20:
        d.what = "a record at the size limit";
        d.bytes = withText(parts.text + std::string((size_t{1} << 20) - parts.text.size(), ' '));
        d.expect = Expect::Exactly;
        d.expected = AsRestored(state);
        break;
    case 21:
        d.what = "nothing";
        d.expect = Expect::Refusal;
        break;
    case 22: {
        d.what = "text that is not UTF-8";
        nlohmann::json e = doc;
        std::string text = Dump(e);
        const size_t at = text.find(name);
        text.insert(at == std::string::npos ? 2 : at, r.Chance(0.5) ? "\xFF\xFE" : "\xC3");
        d.bytes = withText(text);
        d.expect = Expect::Either;
        break;
    }
    case 23: {
        d.what = "numbers written otherwise";
        // An integer, an exponent, many digits: the same values.
        std::string text = Dump(doc);
        auto replaceValue = [&](const std::string& n, const std::string& written) {
            const std::string key = "{\"name\":\"" + n + "\",\"value\":";
            const size_t at = text.find(key);
            if (at == std::string::npos) return;
            const size_t from = at + key.size();
            text.replace(from, text.find('}', from) - from, written);
        };
        replaceValue("Deck type", "3");
        replaceValue("HF EQ", "1.2e1");
        replaceValue("Hiss level", "-76.000000000000000000000000001");
        d.bytes = withText(text);
        d.expect = Expect::Exactly;
        d.expected = AsRestored(MakeState(Dump(edited([&](nlohmann::json& x) {
                                              entryOf(x, "Deck type")["value"] = 3.0;
                                              entryOf(x, "HF EQ")["value"] = 12.0;
                                              entryOf(x, "Hiss level")["value"] = -76.0;
                                          })),
                                          parts.flag));
        break;
    }
    default: {
        d.what = "random bytes";
        const int64_t n = r.Int(0, 600);
        for (int64_t k = 0; k < n; ++k)
            d.bytes.push_back(static_cast<uint8_t>(r.Int(0, 255)));
        if (r.Chance(0.5) && n >= 4) {
            const uint32_t len = static_cast<uint32_t>(n - 8 < 0 ? 0 : n - 8);
            for (int i = 0; i < 4; ++i)
                d.bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(len >> (8 * i));
        }
        d.expect = Expect::Either;
        break;
    }
    }
    return d;
}

// A host stream that stops working after `goodBytes` bytes, as a full disk or a broken file
// does: reads and writes then fail, or hand over nothing at all.
class BrokenStream final : public vst3host::HostObject<IBStream> {
public:
    BrokenStream(std::vector<uint8_t> bytes, size_t goodBytes, bool fails)
        : mBytes(std::move(bytes)), mGood(goodBytes), mFails(fails) {}
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (numBytesRead) *numBytesRead = 0;
        if (!buffer || numBytes < 0) return kInvalidArgument;
        const size_t end = std::min(mGood, mBytes.size());
        const size_t n = std::min<size_t>(static_cast<size_t>(numBytes), end > mPos ? end - mPos : 0);
        if (n == 0) return mFails ? kResultFalse : kResultOk;
        std::memcpy(buffer, mBytes.data() + mPos, n);
        mPos += n;
        if (numBytesRead) *numBytesRead = static_cast<int32>(n);
        return kResultOk;
    }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (numBytesWritten) *numBytesWritten = 0;
        if (!buffer || numBytes < 0) return kInvalidArgument;
        const size_t n = std::min<size_t>(static_cast<size_t>(numBytes), mGood > mPos ? mGood - mPos : 0);
        if (n == 0) return mFails ? kResultFalse : kResultOk;
        mPos += n;
        if (numBytesWritten) *numBytesWritten = static_cast<int32>(n);
        return kResultOk;
    }
    tresult seek(int64, int32, int64*) override { return kResultFalse; }
    tresult tell(int64* pos) override {
        if (pos) *pos = static_cast<int64>(mPos);
        return kResultOk;
    }

private:
    std::vector<uint8_t> mBytes;
    size_t mGood;
    bool mFails;
    size_t mPos = 0;
};

// A host's channel context with any name, terminated or not, well-formed UTF-16 or not.
class RandomChannelName final : public vst3host::HostObject<IAttributeList> {
public:
    explicit RandomChannelName(Rng& r) {
        const size_t n = static_cast<size_t>(r.Int(0, 300));
        for (size_t i = 0; i < n; ++i)
            mName.push_back(static_cast<TChar>(r.Chance(0.7) ? r.Int(32, 126) : r.Int(1, 0xFFFF)));
        if (r.Chance(0.8)) mName.push_back(0);
    }
    tresult setInt(AttrID, int64) override { return kResultFalse; }
    tresult getInt(AttrID, int64&) override { return kResultFalse; }
    tresult setFloat(AttrID, double) override { return kResultFalse; }
    tresult getFloat(AttrID, double&) override { return kResultFalse; }
    tresult setString(AttrID, const TChar*) override { return kResultFalse; }
    tresult getString(AttrID, TChar* string, uint32 sizeInBytes) override {
        const size_t units = std::min<size_t>(mName.size(), sizeInBytes / sizeof(TChar));
        for (size_t i = 0; i < units; ++i)
            string[i] = mName[i];
        return kResultOk;
    }
    tresult setBinary(AttrID, const void*, uint32) override { return kResultFalse; }
    tresult getBinary(AttrID, const void*&, uint32&) override { return kResultFalse; }

private:
    std::vector<TChar> mName;
};

// ---------------------------------------------------------------------------------------
// The host's component handler: counts what the plug-in asks of the host, and every call it
// makes from inside its own process() (where it must not call the host).

// Set by the battery's hosts around each process call, on the calling thread.
inline thread_local bool tInsideProcess = false;

class CheckingHandler final : public vst3host::HostObject<IComponentHandler> {
public:
    tresult beginEdit(ParamID id) override { return Note(id); }
    tresult performEdit(ParamID id, ParamValue value) override {
        if (!(value >= 0.0 && value <= 1.0)) mBadValues.fetch_add(1);
        return Note(id);
    }
    tresult endEdit(ParamID id) override { return Note(id); }
    tresult restartComponent(int32 flags) override {
        if (tInsideProcess) mFromProcess.fetch_add(1);
        if (flags & kLatencyChanged) mLatencyRestarts.fetch_add(1);
        return kResultOk;
    }
    size_t LatencyRestarts() const { return mLatencyRestarts.load(); }
    size_t CallsFromProcess() const { return mFromProcess.load(); }
    size_t BadValues() const { return mBadValues.load(); }
    size_t BadIds() const { return mBadIds.load(); }

private:
    tresult Note(ParamID id) {
        if (tInsideProcess) mFromProcess.fetch_add(1);
        if (id >= vst3test::kParamCount) mBadIds.fetch_add(1);
        return kResultOk;
    }
    std::atomic<size_t> mLatencyRestarts{0}, mFromProcess{0}, mBadValues{0}, mBadIds{0};
};

} // namespace battery
