// Arbitrary bytes, valid UTF-8 or not, through the first and last characters of a text, against a
// model that splits the text by the well-formed sequences of the Unicode standard (Table 3-7):
// each such sequence is one character, and so is every byte that belongs to none.
#include "platform/SysUtils.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::size_t SequenceLength(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(at);
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else return 1;
    if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high) return 1;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 1;
    return length;
}

std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> characters;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = SequenceLength(text, at);
        characters.push_back(text.substr(at, length));
        at += length;
    }
    return characters;
}

}  // namespace

// The first byte chooses how many characters to take (the program takes 2); the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int count = data[0] % 5;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::vector<std::string> characters = Characters(text);
    const std::size_t taken = std::min<std::size_t>(count, characters.size());
    std::string first, last;
    for (std::size_t i = 0; i < taken; ++i) first += characters[i];
    for (std::size_t i = characters.size() - taken; i < characters.size(); ++i) last += characters[i];
    if (LeftStr(text, count) != first || RightStr(text, count) != last) std::abort();
    return 0;
}
