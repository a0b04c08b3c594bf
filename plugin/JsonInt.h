#pragma once
// Whole numbers in the JSON the plug-in reads (the editor's messages, "preferences.json").

#include <climits>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

// A JSON number or boolean as an int: fractions cut towards zero, true is 1. Nothing for
// any other value, or for a number an int cannot hold.
inline std::optional<int> JsonToInt(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    if (value.is_number_unsigned()) {
        const auto u = value.get<unsigned long long>();
        if (u > static_cast<unsigned long long>(INT_MAX)) return std::nullopt;
        return static_cast<int>(u);
    }
    if (value.is_number_integer()) {
        const auto i = value.get<long long>();
        if (i < INT_MIN || i > INT_MAX) return std::nullopt;
        return static_cast<int>(i);
    }
    if (value.is_number_float()) {
        const double d = std::trunc(value.get<double>());
        if (!(d >= INT_MIN && d <= INT_MAX)) return std::nullopt;
        return static_cast<int>(d);
    }
    return std::nullopt;
}
