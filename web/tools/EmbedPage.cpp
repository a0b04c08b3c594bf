// Build tool: turns the built editor page into a C++ source holding it as one base64
// text (a zero-terminated character array) plus its decoded size.
//   ferrovane_embed_page PAGE.html OUT.cpp

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "iplug/Base64.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: ferrovane_embed_page PAGE.html OUT.cpp\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "ferrovane_embed_page: cannot read " << argv[1] << "\n";
        return 1;
    }
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string encoded = iplug::Base64Encode(page.data(), page.size());
    const std::string tmp = std::string(argv[2]) + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << "// Generated from the editor page at build time.\n#include \"web/EditorPage.h\"\n\n";
        out << "extern const int kEditorPageDecodedSize = " << page.size() << ";\n";
        // A character array rather than a string literal: some compilers refuse string
        // literals beyond about 64 KB, and the page is far larger.
        out << "extern const char kEditorPageBase64[] = {\n";
        for (size_t i = 0; i < encoded.size(); i += 24) {
            out << "   ";
            for (size_t j = i; j < std::min(encoded.size(), i + 24); ++j)
                out << ' ' << static_cast<int>(static_cast<unsigned char>(encoded[j])) << ',';
            out << '\n';
        }
        out << "    0};\n";
        if (!out) {
            std::cerr << "ferrovane_embed_page: cannot write " << tmp << "\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), argv[2]) != 0) {
        std::cerr << "ferrovane_embed_page: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
