#pragma once
// The plug-in's state record: N, a signed 32-bit little-endian length, then N bytes of
// compact JSON {"params":[{"name":...,"value":...},...],"version":"2.1.3"} holding every
// parameter's real value, keys in byte order. Entries are matched to parameters by name.
//
// Ferrovane's state callbacks are these functions on itself; they take the framework base
// so that the notification order can be checked on any plug-in. Host or UI thread, never
// the audio thread (they allocate). Values are exchanged atomically; a restore takes the
// group tables' lock once, at its end, to hand its values to the instance's group.

#include <string>

#include "iplug/IPlugAPIBase.h"

// The longest record text read, in bytes; a real one is about 550 bytes. A record that
// claims more is refused without reading it.
inline constexpr int kMaxStateTextBytes = 1 << 20;

// Bytes the record at the start of header takes (4 + N), or -1 when its length field
// is negative or above kMaxStateTextBytes; header holds at least the 4-byte length.
int StateRecordBytes(const iplug::IByteChunk& header);

// The JSON text of the record for the current parameter values.
std::string MakeStateText(const iplug::IPluginBase& plugin);

// Appends one record behind whatever chunk holds. Returns whether chunk is non-empty.
bool WriteStateRecord(const iplug::IPluginBase& plugin, iplug::IByteChunk& chunk);

// Reads the record at startPos. The whole record is checked before any value is stored,
// so a damaged one changes nothing. A valid record stores the constrained value of every
// parameter it names, then notifies all parameters in index order (ApplyParameterChange,
// then ReflectParameterChange, source kFromStateRestore) and returns startPos + 4 + N.
// Any failure (a length above kMaxStateTextBytes too) runs the framework's
// default-preset routine and returns -1.
int ReadStateRecord(iplug::IPlugAPIBase& plugin, const iplug::IByteChunk& chunk, int startPos);
