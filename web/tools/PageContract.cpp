// Build tool: writes the plug-in's side of the page contract as JSON, for the page build:
// the parameter table (index, name, kind, range, default, step, unit, list items, the page
// element that shows it) and the message and control tags.
//   ferrovane_page_contract OUT.json

#include <fstream>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "plugin/EditorTags.h"
#include "plugin/ParamTable.h"

namespace {

const char* KindName(ParamKind kind) {
    switch (kind) {
    case ParamKind::Continuous:
        return "continuous";
    case ParamKind::Switch:
        return "switch";
    case ParamKind::List:
    case ParamKind::ListItems:
        return "list";
    }
    return "";
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: ferrovane_page_contract OUT.json\n";
        return 2;
    }
    nlohmann::ordered_json params = nlohmann::ordered_json::array();
    for (const ParamSpec& spec : kParamTable) {
        nlohmann::ordered_json items = nlohmann::ordered_json::array();
        for (const char* item : spec.items)
            items.push_back(item);
        params.push_back({{"index", spec.index},
                          {"name", spec.name},
                          {"kind", KindName(spec.kind)},
                          {"default", spec.defaultValue},
                          {"min", spec.min},
                          {"max", spec.max},
                          {"step", spec.step},
                          {"unit", spec.unit},
                          {"items", items},
                          {"controlId", spec.controlId}});
    }
    nlohmann::ordered_json tags = nlohmann::ordered_json::object();
    for (const EditorTag& tag : kEditorTags)
        tags[tag.name] = tag.value;
    const nlohmann::ordered_json contract{{"params", params}, {"tags", tags}};

    const std::string tmp = std::string(argv[1]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << contract.dump(2) << '\n';
        if (!out) {
            std::cerr << "ferrovane_page_contract: cannot write " << tmp << "\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[1]) != 0) {
        std::cerr << "ferrovane_page_contract: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
