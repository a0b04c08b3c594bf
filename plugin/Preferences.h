#pragma once
// The per-user colour mode of the editor page.

// Reads the stored colour mode (0 automatic, 1 light, 2 dark); 0 when there is none.
int LoadPreferences();
// Stores the colour mode.
void SavePreferences(int mode);
