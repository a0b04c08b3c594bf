#pragma once
// Test access to the plug-in's own state and to its signal chain.

#include "plugin/Ferrovane.h"

struct FerrovaneTestAccess {
    static bool ResetPending(const Ferrovane& p) { return p.resetPending.load(); }
    static int DarkMode(const Ferrovane& p) { return p.darkMode; }
    static const std::vector<std::string>& UserPresetNames(const Ferrovane& p) { return p.UserPresetNames; }
    static GroupLink& Group(Ferrovane& p) { return *p.groupLink; }
    static SignalChain& Chain(Ferrovane& p) { return p.chain; }
};
