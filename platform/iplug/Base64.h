#pragma once
// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).

#include <cstddef>
#include <string>
#include <vector>

namespace iplug {

std::string Base64Encode(const void* data, std::size_t size);
// Decodes text; false when it holds a character outside the alphabet or bad padding.
bool Base64Decode(const std::string& text, std::vector<unsigned char>& out);

} // namespace iplug
