#include "plugin/Preferences.h"

// Not stored yet: every instance starts in the automatic mode.
int LoadPreferences() { return 0; }
void SavePreferences(int /*mode*/) {}
