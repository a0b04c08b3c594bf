/*
 * Decodes the stored base64 page text and hands it to a web-view editor. A compile-time table maps
 * each byte to its 6-bit value or to a value with bit 7 set. DecodeEditorPage streams characters
 * through that table until it meets a non-alphabet byte or fills the capacity. LoadEditorPage
 * decodes into a zero-terminated heap buffer and passes it to LoadHTML.
 */
#include "web/EditorPage.h"

#include <array>
#include <memory>

#include "iplug/WebViewEditorDelegate.h"

namespace {

// Alphabet characters map to 0..63; every other byte has bit 7 set.
constexpr std::array<unsigned char, 256> MakeDecodeTable() {
    std::array<unsigned char, 256> table{};
    for (auto& entry : table)
        entry = 0x80;
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (unsigned char i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}

constexpr auto kDecodeTable = MakeDecodeTable();

} // namespace

std::size_t DecodeEditorPage(const char* text, unsigned char* buffer, std::size_t capacity) {
    std::size_t written = 0;
    unsigned accumulator = 0;
    int pendingBits = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); written < capacity; ++p) {
        const unsigned char value = kDecodeTable[*p];
        // The terminating zero, '=' padding and newlines all map to 0x80, so each of them ends
        // decoding.
        if (value & 0x80) break;
        accumulator = (accumulator << 6) | value;
        pendingBits += 6;
        // A byte is emitted once eight bits are pending, taken from just above the leftover bits:
        // after two characters, 12 bits are pending, the top 8 go out and 4 stay.
        if (pendingBits >= 8) {
            pendingBits -= 8;
            buffer[written++] = static_cast<unsigned char>((accumulator >> pendingBits) & 0xFF);
        }
    }
    return written;
}

void LoadEditorPage(iplug::WebViewEditorDelegate& editor) {
    const std::size_t size = static_cast<std::size_t>(kEditorPageDecodedSize);
    // Zero-filled, one byte larger than the page: the last byte terminates the text.
    auto buffer = std::make_unique<unsigned char[]>(size + 1);
    DecodeEditorPage(kEditorPageBase64, buffer.get(), size);
    editor.LoadHTML(reinterpret_cast<const char*>(buffer.get()));
}
