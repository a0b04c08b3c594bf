/*
 * Converts text between UTF-8 and UTF-16 for fixed-size fields, and copies 8-bit text with
 * truncation. Utf8ToUtf16 decodes one code point at a time with DecodeUtf8 and writes one or two
 * units for it. Utf16ToUtf8 joins surrogate pairs and encodes each code point with AppendUtf8.
 */
#include "vst3/StringConvert.h"

#include <algorithm>
#include <cstring>

namespace Steinberg {

namespace {

// Decodes one UTF-8 sequence at s; returns the code point (U+FFFD when invalid) and
// advances s past what was consumed.
char32_t DecodeUtf8(const unsigned char*& s) {
    const unsigned char c = *s++;
    if (c < 0x80) return c;
    int extra = 0;
    char32_t cp = 0;
    char32_t min = 0;
    // Example: the bytes E2 82 AC give extra 2 and cp 0x2, then 0x82, then 0x20AC.
    if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0xFFFD;
    }
    for (int i = 0; i < extra; ++i) {
        // A NUL fails this test, so decoding never passes the terminator, and the bad byte is left
        // for the next call.
        if ((*s & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (*s++ & 0x3F);
    }
    // The min check refuses overlong forms; for example, C0 80 decodes to 0, which is below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

} // namespace

void Utf8ToUtf16(const char* text, char16* dst, int maxUnits) {
    if (!dst || maxUnits <= 0) return;
    int n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*s) {
        const char32_t cp = DecodeUtf8(s);
        const int units = cp >= 0x10000 ? 2 : 1;
        // One unit is always kept for the NUL. With maxUnits 3, after "a" a 2-unit character gives
        // 1 + 2 > 2, and the loop stops, dropping the rest of the text as well.
        if (n + units > maxUnits - 1) break;
        if (units == 2) {
            // Example: U+1F600 minus 0x10000 is 0xF600, which gives 0xD83D and then 0xDE00.
            dst[n++] = static_cast<char16>(0xD800 + ((cp - 0x10000) >> 10));
            dst[n++] = static_cast<char16>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            dst[n++] = static_cast<char16>(cp);
        }
    }
    dst[n] = 0;
}

std::string Utf16ToUtf8(const char16* text, int maxUnits) {
    std::string out;
    if (!text) return out;
    for (int i = 0; i < maxUnits && text[i]; ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < maxUnits && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

void CopyAscii(char8* dst, const char* text, int size) {
    if (!dst || size <= 0) return;
    const size_t n = text ? std::min(std::strlen(text), static_cast<size_t>(size - 1)) : 0;
    if (n) std::memcpy(dst, text, n);
    // Zero-fills the whole field past the text, not just one terminator byte.
    std::memset(dst + n, 0, static_cast<size_t>(size) - n);
}

} // namespace Steinberg
