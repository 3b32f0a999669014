#include "common/text.hpp"
#include "console/internal.hpp"
#include "console/scripted_console.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <tuple>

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

// Test names say what a case is; gtest would print its bytes.
void PrintTo(const edit_case& c, std::ostream* os) { *os << c.name; }

class FieldEditor : public ::testing::TestWithParam<edit_case> {};

TEST_P(FieldEditor, Edits) {
    const edit_case& c = GetParam();
    test::use_script(c.keys);
    fixed_text<40> text(c.default_text);
    test::stdout_capture capture;
    key_code result = edit_field(c.max_length, "Rate: ", text.storage());
    std::string out = capture.text();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text.view(), c.text_after);
    EXPECT_EQ(test::screen.rows[0], c.screen);
    EXPECT_EQ(test::screen.cursor_at_read.back(), c.cursor);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), c.bells);
    EXPECT_EQ(out.find_first_not_of('\a'), std::string::npos) << "only bells go to stdout";
    EXPECT_FALSE(test::screen.garbage);
    EXPECT_EQ(test::screen.row, 1u) << "the field ends with CR LF";
    EXPECT_EQ(test::script_pos, test::script.size());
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
    // Esc shows the value kept, not the text abandoned.
    {"esc_leaves_text_unchanged", 12, "040", "0431\x1b", key_esc, "040", "Rate: 040         ", 10,
     0},
    {"esc_after_deleting_all", 3, "360", "\x7f\x7f\x7f\x1b", key_esc, "360", "Rate: 360", 6, 0},
    {"ctrl_r_restores_default", 3, "360", keys({"12", "\x12", "\r"}), key_enter, "360", "Rate: 360",
     9, 0},
    {"ctrl_c_rings", 3, "360", "\x03\r", key_enter, "360", "Rate: 360", 9, 1},
    {"function_key_rings", 3, "360", keys({f1, "\r"}), key_enter, "360", "Rate: 360", 9, 1},
    {"national_letter_rings", 12, "", "\x84\r", key_enter, "", "Rate:             ", 6, 1},
    {"paste_longer_than_field", 3, "", "12345\r", key_enter, "123", "Rate: 123", 9, 2},
};

INSTANTIATE_TEST_SUITE_P(Table, FieldEditor, ::testing::ValuesIn(edit_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(FieldEditor, NeverWritesPastTheCallersStorage) {
    test::use_script("abcdefgh\r");
    fixed_text<5> text("110");
    test::stdout_capture capture;
    edit_field(39, "", text.storage());
    std::string out = capture.text();
    EXPECT_EQ(text.view(), "abcd");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 4);
}

TEST(FieldEditor, TranscriptShowsEachPromptWithItsAnswer) {
    test::use_script("kiel\r\x1b", true);
    fixed_text<40> town;
    fixed_text<40> name("LOCAL.DAT");
    edit_field(39, "Town: ", town.storage());
    edit_field(39, "File: ", name.storage());
    EXPECT_EQ(town.view(), "kiel");
    EXPECT_EQ(test::screen.rows[0], "Town: kiel");
    EXPECT_EQ(test::screen.rows[1], "File: LOCAL.DAT");
    EXPECT_FALSE(test::screen.garbage);
}

// Narrow consoles: the prompt and the field wrap over several rows. After every key the screen
// holds one copy of the prompt, the field's text, and the cursor at the edit position; after
// the field the cursor stands below it.
struct wrap_case {
    const char* name;
    const char* prompt;
    int max_length;
    const char* default_text;
    std::string keys;  // the last one ends the field
    const char* shown; // the field's text before that last key
    std::size_t cursor;
};

// Test names say what a case is; gtest would print its bytes.
void PrintTo(const wrap_case& c, std::ostream* os) { *os << c.name; }

const wrap_case wrap_cases[] = {
    {"default_file_typing", "Enter default data file name: ", 39, "DOR_DEF.DAT", "my.dat\r",
     "my.dat", 6},
    {"default_file_editing", "Enter default data file name: ", 39, "DOR_DEF.DAT",
     keys({home, del, "x", end, "\x7f\x7f", left, left, "\r"}), "xOR_DEF.D", 7},
    {"version_home", "Enter DORVANTIX version (e.g. '110' for 1.10): ", 4, "110",
     keys({home, "9", right, "\r"}), "9110", 2},
    {"area_code_full_field", "Enter your towns area code: ", 12, "", "123456789012\r",
     "123456789012", 12},
    {"area_code_full_then_home", "Enter your towns area code: ", 12, "",
     keys({"123456789012", home, "\r"}), "123456789012", 0},
    {"town_long_name", "Enter your towns name: ", 39, "", "bad segeberg an der trave\r",
     "bad segeberg an der trave", 25},
    {"empty_prompt", "", 12, "", keys({"04331", left, "\x1b"}), "04331", 4},
};

class Narrow : public ::testing::TestWithParam<std::tuple<wrap_case, std::size_t>> {};

std::string joined_screen(const std::vector<std::string>& rows, std::size_t columns) {
    std::string all;
    for (const std::string& r : rows)
        all += r + std::string(columns - std::min(columns, r.size()), ' ');
    return all;
}

TEST_P(Narrow, Redraws) {
    const auto& [c, columns] = GetParam();
    test::use_script(c.keys, false, columns);
    fixed_text<40> text(c.default_text);
    test::stdout_capture capture;
    edit_field(c.max_length, c.prompt, text.storage());
    capture.text();

    std::string prompt = c.prompt;
    const auto& s = test::screen;
    ASSERT_FALSE(s.garbage);
    for (const auto& rows : s.rows_at_read) {
        std::string all = joined_screen(rows, columns);
        if (!prompt.empty()) {
            EXPECT_EQ(all.find(prompt), 0u) << all;
            EXPECT_EQ(all.find(prompt, 1), std::string::npos) << "a second prompt: " << all;
        }
        for (const std::string& r : rows)
            EXPECT_LE(r.size(), columns);
    }
    std::string field = c.shown;
    field.resize(static_cast<std::size_t>(c.max_length), ' ');
    std::string last = joined_screen(s.rows_at_read.back(), columns);
    EXPECT_EQ(last.substr(0, prompt.size() + field.size()), prompt + field);
    std::size_t at = prompt.size() + c.cursor;
    EXPECT_EQ(s.row_at_read.back(), at / columns);
    EXPECT_EQ(s.cursor_at_read.back(), at % columns);
    // Below the field's last row, at its start.
    std::size_t total = prompt.size() + static_cast<std::size_t>(c.max_length);
    EXPECT_EQ(s.row, (total + columns - 1) / columns);
    EXPECT_EQ(s.column, 0u);
    EXPECT_EQ(test::script_pos, test::script.size());
}

INSTANTIATE_TEST_SUITE_P(Widths, Narrow,
                         ::testing::Combine(::testing::ValuesIn(wrap_cases),
                                            ::testing::Values(20u, 40u, 50u, 80u)),
                         [](const auto& test_info) {
                             return std::string(std::get<0>(test_info.param).name) + "_" +
                                    std::to_string(std::get<1>(test_info.param));
                         });

TEST(Narrow, AResizeDrawsTheFieldAfresh) {
    std::string prompt = "Enter default data file name: ";
    test::use_script("ab\r", false, 80);
    fixed_text<40> text("DOR_DEF.DAT");
    test::stdout_capture capture;
    // The window narrows while the field waits for its second key.
    test::screen.columns = 80;
    struct resize_once {
        static int read(int timeout_ms) {
            if (test::script_pos == 1 && timeout_ms < 0 && test::screen.columns == 80) {
                test::screen.columns = 20;
                test::screen.column = std::min(test::screen.column, std::size_t{19});
            }
            return test::scripted_read(timeout_ms);
        }
    };
    console_backend backend = current_backend();
    backend.read_byte = resize_once::read;
    set_console_backend(backend);
    edit_field(39, prompt, text.storage());
    capture.text();
    const auto& s = test::screen;
    ASSERT_FALSE(s.garbage);
    // The redraw after the resize starts on the cursor's row and wraps at 20 columns.
    std::vector<std::string> last = s.rows_at_read.back();
    std::size_t first = s.row_at_read.back() - (prompt.size() + 2) / 20;
    std::vector<std::string> field_rows(last.begin() + static_cast<std::ptrdiff_t>(first),
                                        last.end());
    std::string expected = prompt + "ab" + std::string(37, ' ');
    EXPECT_EQ(joined_screen(field_rows, 20).substr(0, expected.size()), expected);
    EXPECT_EQ(s.cursor_at_read.back(), (prompt.size() + 2) % 20);
}

} // namespace
} // namespace costgen
