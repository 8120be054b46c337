#include "SysUtils.h"

#include <vector>

namespace {

bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The byte length of the character at `at`: a whole UTF-8 sequence, or one byte that is not part
// of a valid sequence. Overlong forms, surrogates and values above U+10FFFF are not valid: their
// second byte lies outside the range its lead byte allows.
std::size_t CharacterLength(const std::string& text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xC2 && lead < 0xE0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) return 1;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high) return 1;
    for (std::size_t i = 2; i < length; ++i)
        if (!IsContinuationByte(static_cast<unsigned char>(text[at + i]))) return 1;
    return length;
}

std::vector<std::size_t> CharacterStarts(const std::string& text) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); at += CharacterLength(text, at)) starts.push_back(at);
    return starts;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code point of the whole sequence at `at` (CharacterLength bytes long).
char32_t CodePointAt(const std::string& text, std::size_t at, std::size_t length) {
    const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[at + i])); };
    if (length == 1) return byte(0);
    char32_t value = byte(0) & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = value << 6 | (byte(i) & 0x3F);
    return value;
}

// Right-to-left letters and the explicit direction marks, embeddings, overrides and isolates.
bool ChangesTextDirection(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
           (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x061C || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The entry as a message quotes it. One that would turn the message's own sentence around (a
// right-to-left letter first, or a mark or override that runs on past the closing quote) is
// wrapped in a first-strong isolate, so that its characters act between the quotes only.
std::string Quoted(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = CharacterLength(text, at);
        if (ChangesTextDirection(CodePointAt(text, at, length))) return "'\u2068" + text + "\u2069'";
        at += length;
    }
    return "'" + text + "'";
}

}  // namespace

std::string NamedEntry(const std::string& text) {
    constexpr int kEnd = 30;
    if (LeftStr(text, 2 * kEnd + 1) == text) return text;
    return LeftStr(text, kEnd) + "…" + RightStr(text, kEnd);
}

namespace {

[[noreturn]] void RejectInteger(const std::string& text) {
    throw EConvertError(Quoted(NamedEntry(text)) + " is not a valid integer value");
}

}  // namespace

std::int32_t StrToInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    if (i == text.size()) RejectInteger(text);

    // Unsigned accumulation: the 32-bit wrap of "-" on a hex pattern stays defined behaviour.
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 2147483648ull : 2147483647ull);
    for (; i < text.size(); ++i) {
        const int digit = hex ? HexDigitValue(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0) RejectInteger(text);
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        if (magnitude > limit) RejectInteger(text);
    }

    std::uint32_t bits = static_cast<std::uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

std::string LeftStr(const std::string& text, int count) {
    const std::vector<std::size_t> starts = CharacterStarts(text);
    if (count <= 0) return {};
    if (static_cast<std::size_t>(count) >= starts.size()) return text;
    return text.substr(0, starts[static_cast<std::size_t>(count)]);
}

std::string RightStr(const std::string& text, int count) {
    const std::vector<std::size_t> starts = CharacterStarts(text);
    if (count <= 0) return {};
    if (static_cast<std::size_t>(count) >= starts.size()) return text;
    return text.substr(starts[starts.size() - static_cast<std::size_t>(count)]);
}

namespace {

// As "%.2d" prints it, without the printf machinery, which the clock would page in for its tick.
void AppendAtLeastTwoDigits(std::string& text, std::int32_t value) {
    std::uint32_t magnitude = static_cast<std::uint32_t>(value);
    if (value < 0) {
        text += '-';
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (count < 2) digits[count++] = '0';
    while (count > 0) text += digits[--count];
}

}  // namespace

std::string TimeText(std::int32_t hour, std::int32_t minute, std::int32_t second) {
    std::string text;
    text.reserve(8);
    AppendAtLeastTwoDigits(text, hour);
    text += ':';
    AppendAtLeastTwoDigits(text, minute);
    text += ':';
    AppendAtLeastTwoDigits(text, second);
    return text;
}

std::string ErrorBoxText(const std::string& message) {
    if (message.empty()) return message;
    const auto last = static_cast<unsigned char>(message.back());
    return last > '.' ? message + "." : message;
}
