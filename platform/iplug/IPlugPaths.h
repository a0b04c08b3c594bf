#pragma once
// The per-user folder a plug-in keeps its preferences and presets in, and the small
// file operations around it. UI or host thread only: these touch the file system.

#include <cstddef>
#include <string>

#include "iplug/IPlugChunk.h"

namespace iplug {

// The plug-in's per-user folder, without a trailing separator:
//   $<NAME>_DATA_DIR when set (NAME is the plug-in name in capitals, e.g. FERROVANE_DATA_DIR;
//   lets tests and users move the folder), else $XDG_DATA_HOME/<name> when that is an
//   absolute path, else <home>/.local/share/<name>.
// Empty when the user has no home folder at all; callers then read and write nothing.
std::string PluginDataFolder(const char* pluginName);

// Creates folder (and missing parents) with the process's default permissions when its
// status cannot be read. The file-creation mask is left alone. Returns whether the folder
// exists afterwards.
bool CreateFolderIfMissing(const std::string& folder);

// Writes size bytes as the file at path: into a fresh temporary file in the same folder,
// flushed to disk, then renamed over path, so readers see the old or the new file whole,
// never a part. The temporary file gets the permissions a new file gets by default.
// Returns false (and leaves no temporary file) when anything fails.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size);

// Reads a regular file of at most maxSize bytes into chunk (replacing its content).
// Returns false for a missing, unreadable, non-regular or larger file.
bool ReadWholeFile(const std::string& path, IByteChunk& chunk, size_t maxSize = 16u << 20);

} // namespace iplug
