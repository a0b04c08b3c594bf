#pragma once
// The editor page, stored in the binary as one base64 text, and the editor-start
// action that decodes it into the web view.

#include <cstddef>

namespace iplug {
class WebViewEditorDelegate;
}

extern const char kEditorPageBase64[]; // zero-terminated
extern const int kEditorPageDecodedSize;

// Decodes base64 text into buffer, stopping at the first character outside the
// alphabet (the padding, or the terminating zero) or once capacity bytes are written.
// Returns the number of bytes written; leftover bits are dropped.
std::size_t DecodeEditorPage(const char* text, unsigned char* buffer, std::size_t capacity);

// The editor-start action: decodes the stored page and loads it into the editor's web view.
void LoadEditorPage(iplug::WebViewEditorDelegate& editor);
