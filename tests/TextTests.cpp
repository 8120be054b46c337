// The text helpers: integer entry rules, character pieces, time text, the error box's "." rule;
// the layout's rounding, the colours drawn under each scheme, the current directory's buffer and
// the last-resort error, which need no display.
#include "platform/Colors.h"
#include "platform/FormRules.h"
#include "platform/SysUtils.h"
#include "platform/SystemCalls.h"
#include "platform/TestHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <new>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// One row of the entry table. The text is a std::string rather than a C string, so a row can hold
// a zero byte in its middle; a row without a value must make StrToInt throw.
struct ConversionCase {
    const char* name;
    std::string text;
    std::optional<std::int32_t> value;  // none: rejected
};

// GoogleTest prints a parameter through this operator, so a failing row is reported by its name
// instead of a dump of its bytes.
std::ostream& operator<<(std::ostream& out, const ConversionCase& c) { return out << c.name; }

// The fixture has no state of its own; it only ties the row type to TEST_P, which runs once for
// each row of the table instantiated under the same name.
class Conversion : public testing::TestWithParam<ConversionCase> {};

TEST_P(Conversion, AcceptsExactlyTheEntryRules) {
    const ConversionCase& c = GetParam();
    // An accepted row must return its value and not throw. The early return keeps it away from the
    // rejection check below.
    if (c.value) {
        EXPECT_EQ(StrToInt(c.text), *c.value);
        return;
    }
    // FAIL() leaves the test at once, so reaching it means that no exception came. Only
    // EConvertError is caught here: another exception type escapes to GoogleTest and fails the row
    // as well.
    try {
        StrToInt(c.text);
        FAIL() << "accepted '" << c.text << "'";
    } catch (const EConvertError& error) {
        // The whole message is compared, entry included. The rejected rows of this table are short
        // and hold no direction marks, so their text appears between the quotes exactly as typed,
        // even with a tab or a zero byte in it.
        EXPECT_EQ(error.Message(), "'" + c.text + "' is not a valid integer value");
    }
}

// Decimal entries must fit the signed range, while hex entries fill a 32-bit pattern: $FFFFFFFF
// reads as -1, and a minus before it gives 1. Negating $80000000 wraps back to INT32_MIN. Leading
// zeros do not count towards the width, so the nine digits of $000000001 pass while $100000000
// needs 33 bits and fails. Spaces are allowed only before the sign. The names become part of the
// test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversion,
    testing::Values(
        ConversionCase{"digits", "7", 7},
        ConversionCase{"leading_zeros", "007", 7},
        ConversionCase{"leading_spaces", "   7", 7},
        ConversionCase{"plus", "+7", 7},
        ConversionCase{"minus", "-7", -7},
        ConversionCase{"spaces_then_sign", "  -12", -12},
        ConversionCase{"max", "2147483647", 2147483647},
        ConversionCase{"past_max", "2147483648", std::nullopt},
        ConversionCase{"min", "-2147483648", INT32_MIN},
        ConversionCase{"past_min", "-2147483649", std::nullopt},
        ConversionCase{"many_digits", "99999999999999999999", std::nullopt},
        ConversionCase{"dollar_hex", "$A", 10},
        ConversionCase{"x_hex", "x0A", 10},
        ConversionCase{"X_hex", "XfF", 255},
        ConversionCase{"0x_hex", "0xA", 10},
        ConversionCase{"0X_hex", "0X1f", 31},
        ConversionCase{"eight_F", "$FFFFFFFF", -1},
        ConversionCase{"hex_sign_bit", "0x80000000", INT32_MIN},
        ConversionCase{"minus_hex", "-$A", -10},
        ConversionCase{"minus_eight_F", "-0xFFFFFFFF", 1},
        ConversionCase{"minus_hex_min", "-$80000000", INT32_MIN},
        ConversionCase{"hex_leading_zeros", "$000000001", 1},
        ConversionCase{"hex_33_bits", "$100000000", std::nullopt},
        ConversionCase{"spaces_sign_hex", "  +x10", 16},
        ConversionCase{"dollar_alone", "$", std::nullopt},
        ConversionCase{"x_alone", "x", std::nullopt},
        ConversionCase{"X_alone", "X", std::nullopt},
        ConversionCase{"0x_alone", "0x", std::nullopt},
        ConversionCase{"0X_alone", "0X", std::nullopt},
        ConversionCase{"hex_bad_digit", "$G", std::nullopt},
        ConversionCase{"double_prefix", "$0x1", std::nullopt},
        ConversionCase{"plus_alone", "+", std::nullopt},
        ConversionCase{"minus_alone", "-", std::nullopt},
        ConversionCase{"two_signs", "+-7", std::nullopt},
        ConversionCase{"sign_then_space", "- 7", std::nullopt},
        ConversionCase{"spaces_alone", "   ", std::nullopt},
        ConversionCase{"empty", "", std::nullopt},
        ConversionCase{"tab", "\t7", std::nullopt},
        ConversionCase{"trailing_space", "7 ", std::nullopt},
        ConversionCase{"point", "7.5", std::nullopt},
        ConversionCase{"colon", "7:", std::nullopt},
        ConversionCase{"letters", "12a", std::nullopt},
        ConversionCase{"cyrillic", "мм", std::nullopt},
        ConversionCase{"group_separator", "1 000", std::nullopt},
        ConversionCase{"fullwidth_digit", "\xEF\xBC\x97", std::nullopt},
        ConversionCase{"zero_character", std::string("7\0" "8", 3), std::nullopt}),
    [](const testing::TestParamInfo<ConversionCase>& info) { return std::string(info.param.name); });

// One row for both helpers: the first and last fields are what LeftStr and RightStr must give when
// asked for two characters.
struct PieceCase {
    const char* name;
    std::string text;
    std::string first;
    std::string last;
};

std::ostream& operator<<(std::ostream& out, const PieceCase& c) { return out << c.name; }

class Pieces : public testing::TestWithParam<PieceCase> {};

TEST_P(Pieces, CountCharactersNotBytes) {
    // The count is fixed at two, so a text of two characters or fewer must come back whole from
    // both ends, and in a text of three the pieces share the middle one: "123" gives "12" and
    // "23".
    EXPECT_EQ(LeftStr(GetParam().text, 2), GetParam().first);
    EXPECT_EQ(RightStr(GetParam().text, 2), GetParam().last);
}

// A well-formed UTF-8 sequence counts as one character, whatever its length. In malformed input
// each byte counts as one: the overlong E0 80 80 followed by "1" is four characters, so its first
// two are E0 80 and its last two are 80 and "1". Some literals are split because a hex escape
// takes every hex digit that follows; "\x80" joined to "2" would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Pieces,
    testing::Values(PieceCase{"empty", "", "", ""},
                    PieceCase{"one", "7", "7", "7"},
                    PieceCase{"two", "73", "73", "73"},
                    PieceCase{"three_middle_shared", "123", "12", "23"},
                    PieceCase{"four", "0730", "07", "30"},
                    PieceCase{"five", " 0730", " 0", "30"},
                    PieceCase{"cyrillic_pattern", "ччмм", "чч", "мм"},
                    PieceCase{"cyrillic_one", "ч", "ч", "ч"},
                    PieceCase{"mixed", "07мм", "07", "мм"},
                    PieceCase{"four_byte_character", "1\xF0\x9F\x98\x80" "2", "1\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" "2"},
                    PieceCase{"stray_continuation_bytes", "\x80\x80" "12", "\x80\x80", "12"},
                    PieceCase{"cut_sequence_at_end", "12\xD1", "12", "2\xD1"},
                    PieceCase{"overlong_form", "\xE0\x80\x80" "1", "\xE0\x80", "\x80" "1"},
                    PieceCase{"surrogate", "1\xED\xA0\x80", "1\xED", "\xA0\x80"},
                    PieceCase{"above_the_last_code_point", "\xF4\x90\x80\x80", "\xF4\x90", "\x80\x80"}),
    [](const testing::TestParamInfo<PieceCase>& info) { return std::string(info.param.name); });

// One rejected entry, with a flag for whether the message must wrap it in direction isolates.
struct QuotingCase {
    const char* name;
    std::string entry;
    bool isolated;
};

std::ostream& operator<<(std::ostream& out, const QuotingCase& c) { return out << c.name; }

class Quoting : public testing::TestWithParam<QuotingCase> {};

// A rejected entry's own direction marks and right-to-left letters act between the quotes only:
// the box lays the sentence out left to right around them.
TEST_P(Quoting, SetsApartOnlyEntriesThatWouldTurnTheSentenceAround) {
    const QuotingCase& c = GetParam();
    try {
        StrToInt(c.entry);
        FAIL() << "accepted";
    } catch (const EConvertError& error) {
        // U+2068 opens an isolate that takes its direction from its own content, and U+2069 closes
        // it. Both sit inside the quotes, so the quotes and the rest of the sentence stay outside
        // the isolated run.
        const std::string quoted = c.isolated ? "\u2068" + c.entry + "\u2069" : c.entry;
        EXPECT_EQ(error.Message(), "'" + quoted + "' is not a valid integer value");
    }
}

// A pasted page of text is named by its ends, so that the error box keeps to the screen; the cut
// counts characters, never parts of one.
TEST(NamedEntryTest, NamesAnEntryLongerThanSixtyOneCharactersByItsEnds) {
    // Sixty-one two-byte letters make 122 bytes, so a limit counted in bytes would shorten this
    // text although it is exactly at the limit in characters.
    const std::string cyrillic61 = [] {
        std::string text;
        for (int i = 0; i < 61; ++i) text += "ч";
        return text;
    }();
    // A shortened name is 30 characters, an ellipsis and 30 characters, which is again 61. With 62
    // characters, 31 of "a" and 31 of "b", one of each is lost to the ellipsis. In the pasted page
    // the "12" and "34" at the ends use up two of the 30 places, which leaves 28 for "q" on each
    // side.
    const struct {
        const char* name;
        std::string entry, named;
    } cases[] = {
        {"sixty_one_stays_whole", std::string(61, 'q'), std::string(61, 'q')},
        {"sixty_two_by_its_ends", std::string(31, 'a') + std::string(31, 'b'),
         std::string(30, 'a') + "\u2026" + std::string(30, 'b')},
        {"cyrillic_counted_in_characters", cyrillic61, cyrillic61},
        {"a_pasted_page", "12" + std::string(32764, 'q') + "34", "12" + std::string(28, 'q') + "\u2026" + std::string(28, 'q') + "34"},
    };
    for (const auto& c : cases) EXPECT_EQ(NamedEntry(c.entry), c.named) << c.name;

    try {
        // This covers shortening and isolating together. The entry has 101 characters, and the
        // mark counts as one of them, so the front piece is the mark and 29 sevens and the back
        // piece is 30 sevens. The isolates go around the shortened name and are not counted in its
        // length.
        StrToInt("\u200F" + std::string(100, '7'));
        FAIL() << "accepted";
    } catch (const EConvertError& error) {
        EXPECT_EQ(error.Message(),
                  "'\u2068\u200F" + std::string(29, '7') + "\u2026" + std::string(30, '7') + "\u2069' is not a valid integer value");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Quoting,
    testing::Values(QuotingCase{"right_to_left_mark_first", "\u200F15", true},
                    QuotingCase{"right_to_left_override_first", "\u202E15", true},
                    QuotingCase{"left_to_right_mark", "1\u200E5", true},
                    QuotingCase{"pop_isolate_alone", "15\u2069", true},
                    QuotingCase{"hebrew_letter", "\u05D015", true},
                    QuotingCase{"arabic_letter", "15\u0639", true},
                    QuotingCase{"cyrillic_stays_as_typed", "15м", false},
                    QuotingCase{"latin_stays_as_typed", "12a", false},
                    QuotingCase{"invalid_byte_stays_as_typed", "1\xD7" "5", false}),
    [](const testing::TestParamInfo<QuotingCase>& info) { return std::string(info.param.name); });

// TimeText does not check ranges. The padding applies to the digits after the sign, so -3 becomes
// -03, and longer values are not cut. INT32_MIN has no positive counterpart in 32 bits, so an
// implementation that negates in that width would overflow on that row.
TEST(TimeTextTest, PadsToTwoDigitsAndShowsEveryValueInFull) {
    EXPECT_EQ(TimeText(7, 5, 0), "07:05:00");
    EXPECT_EQ(TimeText(23, 59, 59), "23:59:59");
    EXPECT_EQ(TimeText(10, -3, 30), "10:-03:30");
    EXPECT_EQ(TimeText(11, 100, 5), "11:100:05");
    EXPECT_EQ(TimeText(0, INT32_MIN, 0), "00:-2147483648:00");
}

// The rule compares the last character with "." by its code: "/" and the digits lie above it and
// get a period, while space, "!", "'", ")" and "," lie below it and do not. The Cyrillic row
// guards against comparing signed bytes, where its last byte would be negative and the period
// would be missed. An empty message stays empty.
TEST(ErrorBoxTextTest, AddsAPeriodOnlyAfterCharactersAboveIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"'12a' is not a valid integer value", "'12a' is not a valid integer value."},
        {"done.", "done."},
        {"trailing ", "trailing "},
        {"bang!", "bang!"},
        {"comma,", "comma,"},
        {"paren)", "paren)"},
        {"slash/", "slash/."},
        {"digit 0", "digit 0."},
        {"", ""},
        {"Период сигнала должен быть от 1 до 60 минут", "Период сигнала должен быть от 1 до 60 минут."},
        {"''", "''"},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(ErrorBoxText(message), shown) << message;
}

// The negative rows tell the rounding rules apart: -27.5 must give -28, where adding a half and
// rounding down would give -27, and -10.4 must give -10, where plain rounding down would give -11.
TEST(MulDivRoundTest, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(MulDivRound(328, 15, 16), 308);  // 307.5
    EXPECT_EQ(MulDivRound(-13, 96, 120), -10);  // -10.4
    EXPECT_EQ(MulDivRound(-40, 11, 16), -28);   // -27.5
    EXPECT_EQ(MulDivRound(13, 180, 120), 20);   // 19.5
    EXPECT_EQ(MulDivRound(64, 16, 16), 64);
    EXPECT_EQ(MulDivRound(3, 1, 4), 1);         // 0.75
    EXPECT_EQ(MulDivRound(1, 1, 4), 0);         // 0.25
}

// Whatever escapes start-up, the last-resort error names its class and message on stderr and the
// program ends with 1; without a display there is no box to wait for.
TEST(RunProgramTest, EndsWithOneAndNamesEveryKindOfErrorThatEscapesStartUp) {
    // Each row throws from the start-up function it passes to RunProgram. An EConvertError or
    // EPlatformError is named by its own class, bad_alloc gets a fixed name and text, and another
    // standard exception appears as plain "Exception" with its what() text. A normal end prints
    // nothing and gives 0.
    const struct {
        const char* name;
        std::function<void()> startUp;
        int exitCode;
        const char* line;
    } cases[] = {
        {"normal end", [] {}, 0, ""},
        {"conversion error", [] { throw EConvertError("'x' is not a valid integer value"); }, 1,
         "Application Error: EConvertError: 'x' is not a valid integer value\n"},
        {"refused timer", [] { throw EPlatformError("Not enough timers available"); }, 1,
         "Application Error: EPlatformError: Not enough timers available\n"},
        {"out of memory", [] { throw std::bad_alloc(); }, 1, "Application Error: EOutOfMemory: Out of memory\n"},
        {"standard error", [] { throw std::runtime_error("broken"); }, 1, "Application Error: Exception: broken\n"},
    };
    for (const auto& c : cases) {
        // Capturing has to begin before RunProgram writes, and GetCapturedStderr ends it again, so
        // each row sees only its own output.
        testing::internal::CaptureStderr();
        const int exitCode = RunProgram(c.startUp);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
        EXPECT_EQ(exitCode, c.exitCode) << c.name;
    }
}

// A teardown that overruns its bound is cut short there, while it still runs; one that returns in
// time is never cut short, not even after the bound has passed.
TEST(EndWithinTest, CutsShortOnlyATeardownThatOverrunsItsBound) {
    using namespace std::chrono;
    // Taken before EndWithin is called, so the time measured inside the cut can only be longer
    // than the wait itself, and the check for at least 50 ms cannot fail by a rounding margin.
    const auto start = steady_clock::now();
    // These are atomic because the cut has to run while the teardown is still asleep, so the two
    // can touch them from different threads.
    std::atomic<bool> tornDown = false;
    std::atomic<int> cuts = 0;
    std::atomic<bool> cutWhileTearingDown = false;
    // The cut records whether the teardown was still under way at that moment; after EndWithin
    // returns it would be too late to tell.
    const auto cut = [&] {
        cuts++;
        cutWhileTearingDown = !tornDown;
    };
    // The teardown takes 1500 ms against a bound of 50 ms. The wide gap leaves a slow machine time
    // to run the cut before the teardown finishes.
    EndWithin(milliseconds(50), [&] {
        std::this_thread::sleep_for(milliseconds(1500));
        tornDown = true;
    }, [&] {
        EXPECT_GE(steady_clock::now() - start, milliseconds(50));
        cut();
    });
    EXPECT_EQ(cuts, 1);
    EXPECT_TRUE(cutWhileTearingDown);

    // Both halves share these variables, so they are reset before the second one; otherwise the
    // first cut would still be counted.
    cuts = 0;
    tornDown = false;
    EndWithin(milliseconds(1000), [&] {
        std::this_thread::sleep_for(milliseconds(20));
        tornDown = true;
    }, cut);
    EXPECT_TRUE(tornDown);
    // A timer left running after the teardown returned would fire within this wait and raise the
    // count. The wait also keeps the captured locals alive until then.
    std::this_thread::sleep_for(milliseconds(1100));  // past the bound
    EXPECT_EQ(cuts, 0);
}

// The directory is read whole; a buffer it does not fit gets an empty text, never a cut one.
TEST(GetCurrentDirectoryATest, FillsTheBufferOnlyWhereTheWholeDirectoryFits) {
    char whole[MAX_PATH];
    // The returned length leaves out the terminating zero, which is why it equals the size of the
    // string read back.
    const unsigned length = GetCurrentDirectoryA(MAX_PATH, whole);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(length, std::string(whole).size());
    // The buffer is exactly one byte too small. It starts full of "x", so the zero found at its
    // front must have been written by the call.
    std::string shorter(length, 'x');  // no room for the zero
    EXPECT_EQ(GetCurrentDirectoryA(length, shorter.data()), 0u);
    EXPECT_EQ(shorter[0], '\0');
    // With a size of zero there is no room even for the empty text, so a null buffer must be
    // accepted and 0 returned.
    EXPECT_EQ(GetCurrentDirectoryA(0, nullptr), 0u);
}

}  // namespace

namespace {

using Palette = std::map<TColor, RgbColor>;

// The system's colours of five schemes, as their desktops have them.
const Palette kLight = {{clWindow, {255, 255, 255}}, {clWindowText, {0, 0, 0}},       {clBtnFace, {240, 240, 240}},
                        {clBtnText, {0, 0, 0}},      {clHighlight, {0, 120, 215}},    {clHighlightText, {255, 255, 255}}};
const Palette kDark = {{clWindow, {35, 38, 41}},     {clWindowText, {252, 252, 252}}, {clBtnFace, {49, 54, 59}},
                       {clBtnText, {252, 252, 252}}, {clHighlight, {61, 174, 233}},   {clHighlightText, {252, 252, 252}}};
// The button text is yellow here while the window text is white, so the label row can show which
// of the two was drawn.
const Palette kHighContrastBlack = {{clWindow, {0, 0, 0}},       {clWindowText, {255, 255, 255}},
                                    {clBtnFace, {0, 0, 0}},      {clBtnText, {255, 255, 0}},
                                    {clHighlight, {26, 235, 255}}, {clHighlightText, {0, 0, 0}}};
const Palette kHighContrastWhite = {{clWindow, {255, 255, 255}}, {clWindowText, {0, 0, 0}},
                                    {clBtnFace, {255, 255, 255}}, {clBtnText, {0, 0, 0}},
                                    {clHighlight, {55, 0, 110}},   {clHighlightText, {255, 255, 255}}};
// Grey on grey: the system's own window pair reads, but no shade between them does.
const Palette kNarrow = {{clWindow, {40, 40, 40}},     {clWindowText, {150, 150, 150}}, {clBtnFace, {40, 40, 40}},
                         {clBtnText, {150, 150, 150}}, {clHighlight, {255, 255, 0}},    {clHighlightText, {0, 0, 0}}};

// The scheme keeps a reference to the palette, so the palette must outlive it; the constants above
// do, a temporary would not. Asking for a colour that is not in the palette throws from at() and
// fails the test.
SystemScheme SchemeOf(const Palette& palette, bool highContrast = false) {
    return {[&palette](TColor color) { return palette.at(color); }, highContrast};
}

// The background is the colour the layout asks for, and the drawn fields are what the scheme must
// turn it into.
struct DrawnCase {
    const char* name;
    const Palette* palette;
    bool highContrast;
    TColor background;
    std::optional<RgbColor> drawnBackground, drawnText;  // none: a shade, checked by its contrasts
};

std::ostream& operator<<(std::ostream& out, const DrawnCase& c) { return out << c.name; }

class Drawn : public testing::TestWithParam<DrawnCase> {};

TEST_P(Drawn, EveryTextReadsAndAMarkedControlStaysMarked) {
    const DrawnCase& c = GetParam();
    const SystemScheme scheme = SchemeOf(*c.palette, c.highContrast);
    // The text colour asked for is the window text in every row. Where another one is expected, as
    // with the yellow label, ColorsToDraw has chosen it to suit the background.
    const DrawnColors drawn = ColorsToDraw(c.background, clWindowText, scheme);
    EXPECT_GE(ContrastRatio(drawn.background, drawn.text), kReadableContrast);
    if (c.drawnBackground) {
        EXPECT_EQ(drawn.background, *c.drawnBackground);
    }
    if (c.drawnText) {
        EXPECT_EQ(drawn.text, *c.drawnText);
    }
    // Silver is the layout's mark for an armed entry. Readable text is not enough there: the
    // background must also differ visibly from the window colour drawn under the same scheme.
    if (c.background == clSilver) {
        // Told apart from an entry that is not armed, which has the window colour.
        const RgbColor unmarked = ColorsToDraw(clWindow, clWindowText, scheme).background;
        EXPECT_GE(ContrastRatio(drawn.background, unmarked), 1.3);
    }
    if (c.highContrast) {
        // This looks up each colour by itself, so it catches a blended shade but not a mismatched
        // pair; the exact colours in the high contrast rows cover the pairing.
        const auto isSystemColour = [&](RgbColor rgb) {
            return std::any_of(c.palette->begin(), c.palette->end(), [rgb](const auto& entry) { return entry.second == rgb; });
        };
        EXPECT_TRUE(isSystemColour(drawn.background) && isSystemColour(drawn.text)) << "only system colours";
    }
}

// The narrow scheme shows when a shade gives way to the highlight pair. Its window pair has a
// contrast of about 5, and a background moved 1.3 towards the text would leave less than 3.9,
// under the readable limit. The dark scheme has room for such a shade, so its row fixes only the
// text and leaves the background to the contrast checks.
INSTANTIATE_TEST_SUITE_P(
    Schemes, Drawn,
    testing::Values(
        // On a light scheme everything is as the layout has it.
        DrawnCase{"light_clock_on_white", &kLight, false, clWhite, RgbColor{255, 255, 255}, RgbColor{0, 0, 0}},
        DrawnCase{"light_armed_entry_silver", &kLight, false, clSilver, RgbColor{192, 192, 192}, RgbColor{0, 0, 0}},
        DrawnCase{"light_label_on_button_face", &kLight, false, clBtnFace, RgbColor{240, 240, 240}, RgbColor{0, 0, 0}},
        // Light text: the clock's box is the window's, the armed entry a shade of it.
        DrawnCase{"dark_clock_on_the_window_colour", &kDark, false, clWhite, RgbColor{35, 38, 41}, RgbColor{252, 252, 252}},
        DrawnCase{"dark_armed_entry_a_shade", &kDark, false, clSilver, std::nullopt, RgbColor{252, 252, 252}},
        DrawnCase{"narrow_armed_entry_highlighted", &kNarrow, false, clSilver, RgbColor{255, 255, 0}, RgbColor{0, 0, 0}},
        // High contrast: system colours alone, each background with its own text colour.
        DrawnCase{"contrast_clock", &kHighContrastBlack, true, clWhite, RgbColor{0, 0, 0}, RgbColor{255, 255, 255}},
        DrawnCase{"contrast_armed_entry", &kHighContrastBlack, true, clSilver, RgbColor{26, 235, 255}, RgbColor{0, 0, 0}},
        DrawnCase{"contrast_label_in_button_text", &kHighContrastBlack, true, clBtnFace, RgbColor{0, 0, 0},
                  RgbColor{255, 255, 0}},
        DrawnCase{"contrast_white_clock", &kHighContrastWhite, true, clWhite, RgbColor{255, 255, 255}, RgbColor{0, 0, 0}},
        DrawnCase{"contrast_white_armed_entry", &kHighContrastWhite, true, clSilver, RgbColor{55, 0, 110},
                  RgbColor{255, 255, 255}}),
    [](const testing::TestParamInfo<DrawnCase>& info) { return std::string(info.param.name); });

// The ratio is the lighter luminance plus 0.05 over the darker plus 0.05: white on black gives
// 1.05 / 0.05 = 21, and a colour on itself gives 1. The lighter one goes on top whichever argument
// it is, so swapping them changes nothing.
TEST(ContrastRatioTest, FollowsTheWcagFormula) {
    EXPECT_DOUBLE_EQ(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio({255, 255, 255}, {0, 0, 0}), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio({192, 192, 192}, {192, 192, 192}), 1.0);
    // The grey that just fails on white, and the one that just passes.
    EXPECT_LT(ContrastRatio({119, 119, 119}, {255, 255, 255}), kReadableContrast);
    // Grey 118 gives about 4.54 and grey 119 about 4.48, so this pair holds kReadableContrast
    // between two neighbouring shades; a small change to the limit or to the formula breaks one of
    // them.
    EXPECT_GE(ContrastRatio({118, 118, 118}, {255, 255, 255}), kReadableContrast);
}

}  // namespace
