// The state record the host's project, the preset files and the framework's preset slot keep.

#include "plugin/StateChunk.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "plugin/Ferrovane.h"
#include "plugin/ParamChangeSource.h"

namespace {

using nlohmann::json;

// The value each parameter is to take, or nothing when the record does not name it.
using PendingValues = std::vector<std::optional<double>>;

// Checks the parsed document and collects the values it sets; false for any element the
// record may not hold. Entries naming no parameter are passed over without looking at
// their value; when two name the same parameter the later one wins.
bool CollectValues(const iplug::IPluginBase& plugin, const json& doc, PendingValues& pending) {
    if (doc.is_null()) return true;
    if (!doc.is_object()) return false;
    const auto paramsIt = doc.find("params");
    if (paramsIt == doc.end() || paramsIt->is_null()) return true;
    const json& params = *paramsIt;
    if (params.is_object()) return params.empty();
    if (!params.is_array()) return false;

    for (const json& element : params) {
        if (!element.is_object()) return false;
        const auto nameIt = element.find("name");
        if (nameIt == element.end() || !nameIt->is_string()) return false;
        const std::string& name = nameIt->get_ref<const std::string&>();
        for (int i = 0; i < plugin.NParams(); ++i) {
            if (name != plugin.GetParam(i)->GetName()) continue; // byte for byte, case matters
            const auto valueIt = element.find("value");
            // Integers are numbers here; true and false are not.
            if (valueIt == element.end() || !valueIt->is_number()) return false;
            pending[static_cast<size_t>(i)] = valueIt->get<double>();
        }
    }
    return true;
}

} // namespace

std::string MakeStateText(const iplug::IPluginBase& plugin) {
    // The document is written piece by piece, keys in byte-wise order, and only its strings
    // and numbers by the JSON library, exactly as it writes them inside a document (doubles
    // in the shortest form that reads back exactly: "0.0", "12.0", "-76.0"). A document of
    // the library's containers would need memory to be torn down: one that ran out of memory
    // half built would end the process (or leak).
    auto scalar = [](const json& value) {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    };
    std::string text = "{\"params\":[";
    for (int i = 0; i < plugin.NParams(); ++i) {
        const iplug::IParam* p = plugin.GetParam(i);
        text += i == 0 ? "{\"name\":" : ",{\"name\":";
        text += scalar(p->GetName());
        text += ",\"value\":";
        text += scalar(p->Value());
        text += '}';
    }
    text += "],\"version\":";
    text += scalar(plugin.GetPluginVersionStr());
    text += '}';
    return text;
}

int StateRecordBytes(const iplug::IByteChunk& header) {
    int32_t n = 0;
    if (header.Get(&n, 0) < 0 || n < 0 || n > kMaxStateTextBytes) return -1;
    return 4 + n;
}

bool WriteStateRecord(const iplug::IPluginBase& plugin, iplug::IByteChunk& chunk) {
    const std::string text = MakeStateText(plugin);
    const int32_t n = static_cast<int32_t>(text.size());
    chunk.Put(&n);
    chunk.PutBytes(text.data(), n);
    return chunk.Size() > 0;
}

int ReadStateRecord(iplug::IPlugAPIBase& plugin, const iplug::IByteChunk& chunk, int startPos) {
    bool ok = false;
    int result = -1;
    int32_t n = 0;
    if (startPos >= 0 && chunk.Get(&n, startPos) >= 0 && n > 0 && n <= kMaxStateTextBytes) {
        // Formed in 64 bits: a damaged length can neither wrap nor point before the record.
        const int64_t end = static_cast<int64_t>(startPos) + 4 + n;
        if (end <= chunk.Size()) {
            const char* begin = reinterpret_cast<const char*>(chunk.GetData()) + startPos + 4;
            const void* nul = std::memchr(begin, 0, static_cast<size_t>(n));
            const size_t length =
                nul ? static_cast<size_t>(static_cast<const char*>(nul) - begin) : static_cast<size_t>(n);
            PendingValues pending(static_cast<size_t>(plugin.NParams()));
            try {
                const json doc = json::parse(begin, begin + length);
                ok = CollectValues(plugin, doc, pending);
            } catch (const json::exception&) {
                ok = false;
            }
            if (ok) {
                for (int i = 0; i < plugin.NParams(); ++i)
                    if (pending[static_cast<size_t>(i)])
                        plugin.GetParam(i)->Set(*pending[static_cast<size_t>(i)]);
                result = static_cast<int>(end);
            }
        }
    }

    if (!ok) {
        // The slot keeps the state as it was before the failed restore; once filled it stays.
        plugin.MakeDefaultPreset(nullptr, 1);
        return -1;
    }
    plugin.NotifyRestoredParameters(kFromStateRestore);
    return result;
}

bool Ferrovane::WriteStateChunk(iplug::IByteChunk& chunk) const {
    return WriteStateRecord(*this, chunk);
}

int Ferrovane::ReadStateChunk(const iplug::IByteChunk& chunk, int startPos) {
    // A record is one whole: restored into a grouped instance, the group it names receives
    // its values once, after all of them are applied, and the group being left receives none
    // of them. An instance in no group (a session being reopened) keeps them to itself: it
    // enters the group it names with its own values, as one joining by hand does.
    const GroupLink::PublicationHold hold(*groupLink);
    return ReadStateRecord(*this, chunk, startPos);
}

int Ferrovane::StateRecordSize(const iplug::IByteChunk& header) const {
    return StateRecordBytes(header);
}
