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

// The file a write to path replaces, so that a write never turns something else into a
// regular file: path itself when it names a regular file or nothing yet; for a symbolic link
// (or a chain of them) the file the last link names, so the link stays and the file it
// leads to gets the new content. False, with a phrase saying why, when that is not a regular
// file (a folder, a device, a FIFO or a socket) or cannot be looked up.
bool ResolveWriteTarget(const std::string& path, std::string& target, std::string* why = nullptr);

// Writes size bytes as the file at path (as resolved by ResolveWriteTarget): into a fresh
// temporary file in the same folder, flushed to disk, then renamed over it, so readers see
// the old or the new file whole, never a part. A file replaced keeps its permission bits
// (and its owner and group where the process may set them); a new file gets the permissions
// a new file gets by default. Returns false (and leaves no temporary file) when anything
// fails, with a phrase saying why when why is given.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, std::string* why = nullptr);

// Creates a new file beside target, exclusively, under a hidden name of its own ending in
// suffix (".NAME.PID.N" + suffix), with target's permissions when target exists (see
// KeepPermissions): the file a write renames over target. Never touches another file.
// Returns its open descriptor and its name in tmp, or -1 with a phrase saying why.
int OpenTemporaryBeside(const std::string& target, const char* suffix, std::string& tmp,
                        std::string* why = nullptr);

// Gives the open file fd the permission bits, owner and group of the regular file target,
// when there is one: what a file written under another name and renamed over target needs
// to replace it as it was. The owner and group are kept only where the process may set
// them; nothing is reported.
void KeepPermissions(int fd, const std::string& target);

// Reads a regular file of at most maxSize bytes into chunk (replacing its content). Never
// blocks on what is not a regular file (a FIFO without a writer, a device): such a file
// is refused without being opened for reading. Returns false for a missing, unreadable,
// non-regular or larger file, leaving chunk empty, with a phrase saying why when why is
// given: the system's message ("No such file or directory"), "it is a folder", "it is a
// FIFO, not a regular file", "it is larger than 16 MB".
bool ReadWholeFile(const std::string& path, IByteChunk& chunk, size_t maxSize = 16u << 20,
                   std::string* why = nullptr);

} // namespace iplug
