#pragma once
// Program files (".fxp"): the plug-in's state record inside the program-file layout of
// the VST 2 format with an opaque chunk. Header integers are big-endian; inside the
// chunk the framework header and the state record are little-endian.
//
//   0 "CcnK"  4 byte size (= file size)  8 "FPCh"  12 format version 1
//  16 plug-in code  20 plug-in version (major*10000 + minor*100 + patch)
//  24 number of parameters  28 program name, 28 bytes, NUL padded
//  56 chunk size  60 "tffp"  64 header version 65536 (little-endian)  68 state record
//
// UI thread: these run the state callbacks and touch the file system.

#include <string>

#include "iplug/IPlugChunk.h"

namespace iplug {

class IPluginBase;
class IPlugAPIBase;

// The bytes of a program file holding the current state, named after the current preset slot.
IByteChunk MakeProgramFile(const IPluginBase& plugin);

// Writes the program file at path (whole or not at all). Returns whether it was written.
bool SaveProgramAsFXP(const IPluginBase& plugin, const std::string& path);

// Applies a program file held in memory: checks "CcnK", format version 1 and the plug-in
// code (not the plug-in version nor the parameter count), reads the state record, stores
// the state in the current preset slot under the file's program name, restores that slot
// and sends every value to the page. Returns false, with a reason in error when given,
// when the file is not a program file of this plug-in or its state could not be read;
// nothing is stored in the slot then.
bool LoadProgramFromBytes(IPlugAPIBase& plugin, const IByteChunk& file, std::string* error = nullptr);

// Reads the file at path and applies it as LoadProgramFromBytes does. A file that cannot
// be read (missing, not a regular file, larger than 16 MB) changes nothing; its error
// says why ("cannot read the file: it is a folder"). Never waits on a FIFO.
bool LoadProgramFromFXP(IPlugAPIBase& plugin, const std::string& path, std::string* error = nullptr);

} // namespace iplug
