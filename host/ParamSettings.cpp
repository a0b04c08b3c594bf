/*
 * Turns a "Name=value" text into a parameter index and a real value checked against the session's
 * parameter info, and renders every parameter as a fixed-width text table. Resolution matches the
 * trimmed name exactly, then tries the value as one of the parameter's item texts, then as a
 * number that must be finite, within range, and whole unless the kind is "continuous". Both
 * functions read the session only through NumParams and GetParamInfo.
 */
#include "host/ParamSettings.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

// Only spaces and tabs are stripped; an all-blank string gives "".
static std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = s.find_last_not_of(" \t");
    return s.substr(first, last - first + 1);
}

static std::string FormatNumber(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

bool ResolveParamSetting(const PluginSession& session, const std::string& text, ParamSetting& setting,
                         std::string& error) {
    // The first '=' splits the text, so "A=b=c" gives the name "A" and the value "b=c".
    const auto eq = text.find('=');
    if (eq == std::string::npos) {
        error = "expected \"Name=value\", got \"" + text + "\"";
        return false;
    }
    const std::string name = Trim(text.substr(0, eq));
    const std::string valueText = Trim(text.substr(eq + 1));

    int index = -1;
    // There is no break, so when two parameters share a name the last index wins.
    for (int i = 0; i < session.NumParams(); ++i)
        if (session.GetParamInfo(i).name == name) index = i;
    if (index < 0) {
        error = "unknown parameter \"" + name + "\" (see 'ferrovane params')";
        return false;
    }
    const HostParamInfo info = session.GetParamInfo(index);

    // An item text is tried before any number, and its position becomes the value: the third item
    // gives 2.0.
    for (size_t i = 0; i < info.items.size(); ++i) {
        if (info.items[i] == valueText) {
            setting = {index, static_cast<double>(i)};
            return true;
        }
    }

    const char* begin = valueText.c_str();
    char* end = nullptr;
    // A number too large comes back infinite and is refused; one too small for a normal
    // double is still a number (it rounds towards 0).
    const double value = std::strtod(begin, &end);
    // The parse must reach the terminator, so "3dB" or "1 2" is refused.
    if (valueText.empty() || end == begin || *end != '\0' || !std::isfinite(value)) {
        error = "\"" + name + "\": \"" + valueText + "\" is not a number" +
                (info.items.empty() ? "" : " or an item of the list");
        return false;
    }
    // The range is inclusive at both ends.
    if (value < info.minValue || value > info.maxValue) {
        error = "\"" + name + "\": " + valueText + " is outside " + FormatNumber(info.minValue) + " to " +
                FormatNumber(info.maxValue);
        return false;
    }
    // For example, 2.5 for a switch or list is refused, while 2.0 passes.
    if (info.kind != "continuous" && value != std::floor(value)) {
        error = "\"" + name + "\": " + valueText + " is not a whole number";
        return false;
    }
    setting = {index, value};
    return true;
}

std::string FormatParamTable(const PluginSession& session) {
    std::ostringstream out;
    out << "index  name                   kind        default  range          step  unit  items\n";
    for (int i = 0; i < session.NumParams(); ++i) {
        const HostParamInfo p = session.GetParamInfo(i);
        std::ostringstream range;
        range << FormatNumber(p.minValue) << ".." << FormatNumber(p.maxValue);
        char line[256];
        // The widths only pad, so a longer field pushes the later columns right, and snprintf cuts
        // the line at 255 characters.
        std::snprintf(line, sizeof line, "%5d  %-21s  %-10s  %7s  %-13s  %4s  %-4s  ", i,
                      ("\"" + p.name + "\"").c_str(), p.kind.c_str(), FormatNumber(p.defaultValue).c_str(),
                      range.str().c_str(), FormatNumber(p.step).c_str(), p.unit.c_str());
        out << line;
        if (p.kind == "list") {
            for (size_t k = 0; k < p.items.size(); ++k)
                out << (k ? ", " : "") << k << " \"" << p.items[k] << "\"";
        } else if (p.kind == "switch" && p.items.size() >= 2) {
            out << "0 \"" << p.items[0] << "\", 1 \"" << p.items[1] << "\"";
        }
        out << "\n";
    }
    return out.str();
}
