/*
 * Pins the edge cases of the text helpers: signed 16-bit numbers read and written, fixed buffers
 * that cut what does not fit, and control bytes made visible. The tests share no state.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

namespace costgen {
namespace {

TEST(DecimalValue, ReadsLikeTheDataFilesNeed) {
    struct {
        const char* text;
        // Wider than the 16-bit results: 99999999999 is 0x174876E7FF, whose low 16 bits, 0xE7FF,
        // read as signed give -6145.
        int value;
    } cases[] = {
        {"110", 110},      {"1.10", 1},  {"abc", 0},   {"", 0},           {" \t\r\n42x", 42},
        {"+7", 7},         {"-5", -5},   {"- 5", 0},   {"0720", 720},     {"32767", 32767},
        {"32768", -32768}, {"65536", 0}, {"65537", 1}, {"-32769", 32767}, {"99999999999", -6145},
    };
    for (auto& c : cases)
        EXPECT_EQ(decimal_value(c.text), c.value) << '"' << c.text << '"';
}

TEST(DecimalText, WritesWithoutPadding) {
    EXPECT_EQ(decimal_text(0).view(), "0");
    EXPECT_EQ(decimal_text(5).view(), "5");
    EXPECT_EQ(decimal_text(-5).view(), "-5");
    EXPECT_EQ(decimal_text(32767).view(), "32767");
    // The lowest 16-bit value has no positive counterpart in 16 bits, so negating it before
    // writing digits needs a wider type.
    EXPECT_EQ(decimal_text(-32768).view(), "-32768");
}

TEST(FixedText, HoldsAtMostItsStorageLessOne) {
    fixed_text<5> t("abcdefg");
    EXPECT_EQ(t.view(), "abcd");
    // The explicit length carries the bytes past the NUL into assign, which must stop there
    // itself.
    t.assign(std::string_view("ab\0cd", 5));
    EXPECT_EQ(t.view(), "ab");
    fixed_text<13> town("bad segeberg\xe4");
    upper_case(town.storage());
    EXPECT_EQ(town.view(), "BAD SEGEBERG") << "cut at 12, a-z only";
    fixed_text<8> nat("k\x84nig");
    upper_case(nat.storage());
    EXPECT_EQ(nat.view(), "K\x84NIG");
}

TEST(ShownText, ControlBytesInCaretNotationOthersAsTheyAre) {
    struct {
        std::string_view text;
        std::string_view shown;
    } cases[] = {
        {"040", "040"},
        {"\x1b[2J", "^[[2J"},
        {"\x1b]2;PWNED\x07", "^[]2;PWNED^G"},
        {"a\x7f\x01\x1f", "a^?^A^_"},
        {"K\x84nig \x99rt", "K\x84nig \x99rt"},
    };
    // Caret pairs flip bit 0x40: 0x1f becomes '_' and 0x7f becomes '?'.
    for (auto& c : cases) {
        char storage[32];
        EXPECT_EQ(shown_text(storage, c.text), c.shown) << c.text;
    }
    char small[4]; // room for three bytes: a caret pair is never cut in two
    EXPECT_EQ(shown_text(small, "ab\x1b"), "ab");
    EXPECT_EQ(shown_text(small, "\x1b\x1b"), "^[");
}

} // namespace
} // namespace costgen
