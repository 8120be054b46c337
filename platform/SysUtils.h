// Text helpers and the exceptions the program relies on: integer conversion with its entry rules,
// character pieces of UTF-8 text, the time text, and the error box's message rule.
// Nothing here touches the window system.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message), message_(message) {}
    // Whole, even where an entry held a zero character, at which what() would stop.
    const std::string& Message() const { return message_; }
    // The class name as the last-resort start-up error names it.
    virtual const char* ClassName() const { return "Exception"; }
private:
    std::string message_;
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EConvertError"; }
};

// A window system that cannot be reached or refuses a resource during start-up.
class EPlatformError : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EPlatformError"; }
};

// Leading spaces, one optional sign, then decimal digits or a hex prefix ($ x X 0x 0X) with hex
// digits, and nothing after them. Decimal must fit a signed 32-bit value; hex may take 32 bits,
// read as a signed bit pattern. Anything else raises EConvertError naming the text as NamedEntry
// gives it (set apart by U+2068 and U+2069 where it holds right-to-left letters or direction marks).
std::int32_t StrToInt(const std::string& text);

// An entry as a message names it: whole up to 61 characters; a longer one (a paste gone wrong) by
// its first and last 30 around an ellipsis, so that the error box keeps to the screen.
std::string NamedEntry(const std::string& text);

// The first or last `count` characters (code points, not bytes) of UTF-8 text; the whole text when
// it is shorter. A byte that is not part of a valid sequence counts as one character.
std::string LeftStr(const std::string& text, int count);
std::string RightStr(const std::string& text, int count);

// Each value as "%.2d", joined by ":": 07:05:00, 10:-03:30, 11:100:05.
std::string TimeText(std::int32_t hour, std::int32_t minute, std::int32_t second);

// The error box appends "." to a message whose last character sorts above "."; others stand as
// they are. Any non-ASCII character sorts above it, as every Cyrillic letter does in the old code page.
std::string ErrorBoxText(const std::string& message);
