// Any text through the integer conversion, against a model written from the entry rules alone:
// the same value, or the same rejection with the exact message, and never anything else.
#include "platform/SysUtils.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

bool IsDigitOf(char c, int base) {
    if (c >= '0' && c <= '9') return true;
    return base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Leading spaces, at most one sign, then decimal digits or a hex prefix with hex digits, then
// the end. A decimal value in the signed 32-bit range; a hex one in 32 bits, as a signed pattern,
// which a minus negates.
std::optional<std::int32_t> Model(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    bool minus = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        minus = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    for (std::string_view prefix : {"0x", "0X", "$", "x", "X"})
        if (text.starts_with(prefix)) {
            base = 16;
            text.remove_prefix(prefix.size());
            break;
        }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (!IsDigitOf(c, base)) return std::nullopt;

    while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
    if (text.size() > (base == 10 ? 10u : 8u)) return std::nullopt;
    const long long magnitude = std::stoll(std::string(text), nullptr, base);
    if (base == 10) {
        const long long value = minus ? -magnitude : magnitude;
        if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
        return static_cast<std::int32_t>(value);
    }
    const long long pattern = magnitude > INT32_MAX ? magnitude - 0x100000000LL : magnitude;
    const long long value = minus ? -pattern : pattern;
    return static_cast<std::int32_t>(value == 0x80000000LL ? INT32_MIN : value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> expected = Model(text);
    try {
        const std::int32_t value = StrToInt(text);
        if (!expected || *expected != value) std::abort();
    } catch (const EConvertError& error) {
        // The text, whole or by its first and last 30 characters, set apart by an isolate where its
        // direction would run past the quotes.
        const std::string named = LeftStr(text, 61) == text ? text : LeftStr(text, 30) + "\u2026" + RightStr(text, 30);
        const std::string message = error.Message();
        if (expected || (message != "'" + named + "' is not a valid integer value" &&
                         message != "'\u2068" + named + "\u2069' is not a valid integer value"))
            std::abort();
    }
    return 0;
}
