#pragma once
// The per-user colour mode of the editor page, kept as "preferences.json" ({"dark":N}) in
// the plug-in's per-user folder. Shared by every instance of the user; the last write wins.

#include <string>

// The per-user folder of the plug-in (no trailing separator); empty when the user has none.
std::string PluginDataFolder();

// Reads the stored colour mode (0 automatic, 1 light, 2 dark); 0 when there is none or
// the file cannot be read. Creates the folder when it is missing. Construction thread.
int LoadPreferences();
// Stores the colour mode, replacing the file whole (never a half-written file). Does not
// create the folder; a failure is not reported. UI thread.
void SavePreferences(int mode);
