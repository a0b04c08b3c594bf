/*
 * Encodes bytes to base64 text and decodes it back. The encoder packs each three bytes into 24
 * bits and emits four 6-bit alphabet indices. The decoder strips up to two trailing '='
 * characters, maps each character back to its 6-bit value and shifts whole bytes out of a bit
 * accumulator.
 */
#include "iplug/Base64.h"

namespace iplug {

static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string Base64Encode(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve((size + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < size; i += 3) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // A tail of one byte gives two characters and "==", and a tail of two bytes gives three
    // characters and "=". For example, the single byte 0x4D gives 19 and 16, which encode as
    // "TQ==".
    if (i < size) {
        unsigned v = p[i] << 16;
        if (i + 1 < size) v |= p[i + 1] << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += (i + 1 < size) ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

static int Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

bool Base64Decode(const std::string& text, std::vector<unsigned char>& out) {
    out.clear();
    std::size_t n = text.size();
    std::size_t pad = 0;
    while (n > 0 && text[n - 1] == '=' && pad < 2) {
        --n;
        ++pad;
    }
    // Text with padding must be a whole number of four-character groups, counting the '='
    // characters. Text without padding passes this check at any length.
    if ((n + pad) % 4 != 0 && pad > 0) return false;
    unsigned acc = 0;
    int bits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const int v = Value(text[i]);
        if (v < 0) return false;
        acc = (acc << 6) | static_cast<unsigned>(v);
        bits += 6;
        // A byte leaves the accumulator each time eight bits gather, and fewer than eight leftover
        // bits at the end are dropped. For example, "TQ" gives 19 then 16, which is 12 bits, so
        // one byte comes out: (1232 >> 4) & 0xFF = 0x4D.
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<unsigned char>((acc >> bits) & 0xFF));
        }
    }
    return true;
}

} // namespace iplug
