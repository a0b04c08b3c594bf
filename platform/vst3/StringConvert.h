#pragma once
// UTF-8 <-> UTF-16 for the format's fixed-size text fields.

#include <string>

#include "vst3/VstTypes.h"

namespace Steinberg {

// Writes text as NUL-terminated UTF-16 into dst, at most maxUnits units including the
// NUL; a character that does not fit whole is dropped. Invalid UTF-8 becomes U+FFFD.
void Utf8ToUtf16(const char* text, char16* dst, int maxUnits);
// Reads NUL-terminated UTF-16 (at most maxUnits units) as UTF-8. Unpaired surrogates
// become U+FFFD.
std::string Utf16ToUtf8(const char16* text, int maxUnits);
// Copies text into an 8-bit field of size bytes, always NUL-terminated.
void CopyAscii(char8* dst, const char* text, int size);

} // namespace Steinberg
