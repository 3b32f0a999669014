#include "common/text.hpp"
#include "console/scripted_console.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace costgen {
namespace {

constexpr const char* left = "\x1b[D";
constexpr const char* right = "\x1b[C";
constexpr const char* home = "\x1b[H";
constexpr const char* end = "\x1b[F";
constexpr const char* del = "\x1b[3~";
constexpr const char* f1 = "\x1bOP";

std::string keys(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts)
        s += p;
    return s;
}

struct edit_case {
    const char* name;
    int max_length;
    const char* default_text;
    std::string keys;
    key_code result;
    const char* text_after; // the caller's text when the field has ended
    const char* screen;     // the field's line as the user last saw it
    std::size_t cursor;     // cursor column (from 0) before the key that ended the field
    int bells;
};

class FieldEditor : public ::testing::TestWithParam<edit_case> {};

TEST_P(FieldEditor, EditsLikeTheUserExpects) {
    const edit_case& c = GetParam();
    testing::use_script(c.keys);
    fixed_text<40> text(c.default_text);
    ::testing::internal::CaptureStdout();
    key_code result = edit_field(c.max_length, "Rate: ", text.storage());
    std::string out = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text.view(), c.text_after);
    EXPECT_EQ(testing::screen.rows[0], c.screen);
    EXPECT_EQ(testing::screen.cursor_at_read.back(), c.cursor);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), c.bells);
    EXPECT_EQ(out.find_first_not_of('\a'), std::string::npos) << "only bells go to stdout";
    EXPECT_FALSE(testing::screen.garbage);
    EXPECT_EQ(testing::screen.row, 1u) << "the field ends with CR LF";
    EXPECT_EQ(testing::script_pos, testing::script.size());
}

// The prompt "Rate: " takes columns 0 to 5, so the field starts at column 6.
const edit_case edit_cases[] = {
    {"enter_keeps_default", 3, "360", "\r", key_enter, "360", "Rate: 360", 9, 0},
    {"empty_default_enter", 12, "", "\r", key_enter, "", "Rate: ", 6, 0},
    {"typing_replaces_default", 3, "360", "4\r", key_enter, "4", "Rate: 4  ", 7, 0},
    {"backspace_first_keeps_default", 3, "360",
     "\x7f"
     "5\r",
     key_enter, "365", "Rate: 365", 9, 0},
    {"backspace_as_ctrl_h", 3, "360", "\x08\r", key_enter, "36", "Rate: 36 ", 8, 0},
    {"full_field_rings", 3, "360", keys({left, "4\r"}), key_enter, "360", "Rate: 360", 8, 1},
    {"edit_in_the_middle", 3, "360", keys({"\x7f", "5", left, left, del, "\r"}), key_enter, "35",
     "Rate: 35 ", 7, 0},
    {"home_then_insert", 4, "110", keys({home, "9\r"}), key_enter, "9110", "Rate: 9110", 7, 0},
    {"end_after_home", 4, "11", keys({home, end, "0\r"}), key_enter, "110", "Rate: 110 ", 9, 0},
    {"right_moves_over_text", 4, "123", keys({home, right, del, "\r"}), key_enter, "13",
     "Rate: 13  ", 7, 0},
    {"no_bell_at_the_edges", 3, "360", keys({right, del, home, left, "\x7f", "\r"}), key_enter,
     "360", "Rate: 360", 6, 0},
    {"esc_leaves_text_unchanged", 12, "040", "0431\x1b", key_esc, "040", "Rate: 0431        ", 10,
     0},
    {"esc_after_deleting_all", 3, "360", "\x7f\x7f\x7f\x1b", key_esc, "360", "Rate:    ", 6, 0},
    {"ctrl_r_restores_default", 3, "360", keys({"12", "\x12", "\r"}), key_enter, "360", "Rate: 360",
     9, 0},
    {"ctrl_c_rings", 3, "360", "\x03\r", key_enter, "360", "Rate: 360", 9, 1},
    {"function_key_rings", 3, "360", keys({f1, "\r"}), key_enter, "360", "Rate: 360", 9, 1},
    {"national_letter_rings", 12, "", "\x84\r", key_enter, "", "Rate:             ", 6, 1},
    {"paste_longer_than_field", 3, "", "12345\r", key_enter, "123", "Rate: 123", 9, 2},
};

INSTANTIATE_TEST_SUITE_P(Table, FieldEditor, ::testing::ValuesIn(edit_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FieldEditor, NeverWritesPastTheCallersStorage) {
    testing::use_script("abcdefgh\r");
    fixed_text<5> text("110");
    ::testing::internal::CaptureStdout();
    edit_field(39, "", text.storage());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.view(), "abcd");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 4);
}

TEST(FieldEditor, TranscriptShowsEachPromptWithItsAnswer) {
    testing::use_script("kiel\r\x1b", true);
    fixed_text<40> town;
    fixed_text<40> name("LOCAL.DAT");
    edit_field(39, "Town: ", town.storage());
    edit_field(39, "File: ", name.storage());
    EXPECT_EQ(town.view(), "kiel");
    EXPECT_EQ(testing::screen.rows[0], "Town: kiel");
    EXPECT_EQ(testing::screen.rows[1], "File: LOCAL.DAT");
    EXPECT_FALSE(testing::screen.garbage);
}

} // namespace
} // namespace costgen
