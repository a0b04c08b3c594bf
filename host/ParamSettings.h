#pragma once
// "Name=value" settings from the command line, resolved against the plug-in's parameters.

#include <string>
#include <vector>

#include "host/PluginSession.h"

struct ParamSetting {
    int index = -1;
    double value = 0.0;
};

// Resolves one "Name=value" text. The value is a real value in the parameter's range
// (dB, 0/1, item index) or, for switches and lists, one of its display texts.
// On failure returns false with a one-line message in error.
bool ResolveParamSetting(const PluginSession& session, const std::string& text, ParamSetting& setting,
                         std::string& error);

// The parameter table as text, one line per parameter.
std::string FormatParamTable(const PluginSession& session);
