#pragma once
// The plug-in's state record: N, a signed 32-bit little-endian length, then N bytes of
// compact JSON {"params":[{"name":...,"value":...},...],"version":"2.1.3"} holding every
// parameter's real value, keys in byte order. Entries are matched to parameters by name.
//
// Ferrovane's state callbacks are these functions on itself; they take the framework base
// so that the notification order can be checked on any plug-in. Host or UI thread, never
// the audio thread (they allocate); no lock: values are exchanged atomically.

#include <string>

#include "iplug/IPlugAPIBase.h"

// The JSON text of the record for the current parameter values.
std::string MakeStateText(const iplug::IPluginBase& plugin);

// Appends one record behind whatever chunk holds. Returns whether chunk is non-empty.
bool WriteStateRecord(const iplug::IPluginBase& plugin, iplug::IByteChunk& chunk);

// Reads the record at startPos. The whole record is checked before any value is stored,
// so a damaged one changes nothing. A valid record stores the constrained value of every
// parameter it names, then notifies all parameters in index order (ApplyParameterChange,
// then ReflectParameterChange, source kPresetRecall) and returns startPos + 4 + N.
// Any failure runs the framework's default-preset routine and returns -1.
int ReadStateRecord(iplug::IPlugAPIBase& plugin, const iplug::IByteChunk& chunk, int startPos);
