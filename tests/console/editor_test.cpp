/*
 * Runs edit_field against a scripted console: use_script supplies the keys, test::screen keeps
 * what the user would see, and a capture collects stdout, where the bells go. One table checks
 * editing results on a single row, a second repeats a few edits at several console widths to check
 * wrapping and redrawing, and single tests cover small storage, transcripts and a resize. The
 * script has to be set before edit_field is called, because script and screen are state shared
 * through the test namespace. Most checks look at the screen as recorded at a read, which is what
 * the user saw before pressing a key.
 */
#include "console/internal.hpp"
#include "console/scripted_console.hpp"
#include "test_support.hpp"
#include "text/text.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <tuple>

namespace costgen {
namespace {

// The byte sequences a terminal sends for these keys. A test string holds them as they are, so one
// key may take up to four bytes of the script.
constexpr const char* left = "\x1b[D";
constexpr const char* right = "\x1b[C";
constexpr const char* home = "\x1b[H";
constexpr const char* end = "\x1b[F";
constexpr const char* del = "\x1b[3~";
constexpr const char* f1 = "\x1bOP";

// Lets named keys stand among typed text. Where a table writes "\x7f" "5" as two literals, the
// split is needed: a hex escape takes in every hex digit after it, so "\x7f5" would be read as one
// character that is out of range.
std::string keys(std::initializer_list<std::string_view> parts) {
    std::string s;
    for (auto p : parts)
        s += p;
    return s;
}

// One run of the field. `max_length` limits what can be typed, and `default_text` is both what the
// caller's text holds at the start and what Esc has to leave there.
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

// Adds nothing to the gtest base: it only names the suite, and each row of the table becomes a
// test of its own.
class FieldEditor : public ::testing::TestWithParam<edit_case> {};

TEST_P(FieldEditor, Edits) {
    const edit_case& c = GetParam();
    test::use_script(c.keys);
    // Holds 39 characters, more than the largest max_length in the table (12), so in these cases
    // the field's own limit decides when a key is refused.
    fixed_text<40> text(c.default_text);
    test::stdout_capture capture;
    key_code result = edit_field(c.max_length, "Rate: ", text.storage());
    std::string out = capture.text();

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text.view(), std::string_view(c.text_after));
    // Compared with its trailing blanks. A redrawn field is filled up to max_length: "4" in a
    // field of 3 shows as "Rate: 4" and two blanks, 9 columns in all. A field ended by Enter
    // before any redraw shows no filling, as in empty_default_enter.
    EXPECT_EQ(test::screen.rows[0], c.screen);
    // The last recorded read is the one that fetched the ending key. In full_field_rings the
    // cursor starts at 6 + 3 = 9, Left takes it to 8, and the refused "4" leaves it there.
    EXPECT_EQ(test::screen.cursor_at_read.back(), c.cursor);
    // Each refused character rings once: "12345" in a field of 3 gives 2 bells. Moving or deleting
    // at an edge of the text rings none.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), c.bells);
    EXPECT_EQ(out.find_first_not_of('\a'), std::string::npos) << "only bells go to stdout";
    EXPECT_FALSE(test::screen.garbage);
    EXPECT_EQ(test::screen.row, 1u) << "the field ends with CR LF";
    // Fails if the field ended before the script did, so a key that wrongly ends the field is
    // caught even when the text happens to match.
    EXPECT_EQ(test::script_pos, test::script.size());
}

// The prompt "Rate: " takes columns 0 to 5, so the field starts at column 6.
const edit_case edit_cases[] = {
    {.name = "enter_keeps_default",
     .max_length = 3,
     .default_text = "360",
     .keys = "\r",
     .result = key_enter,
     .text_after = "360",
     .screen = "Rate: 360",
     .cursor = 9,
     .bells = 0},
    {.name = "empty_default_enter",
     .max_length = 12,
     .default_text = "",
     .keys = "\r",
     .result = key_enter,
     .text_after = "",
     .screen = "Rate: ",
     .cursor = 6,
     .bells = 0},
    {.name = "typing_replaces_default",
     .max_length = 3,
     .default_text = "360",
     .keys = "4\r",
     .result = key_enter,
     .text_after = "4",
     .screen = "Rate: 4  ",
     .cursor = 7,
     .bells = 0},
    {.name = "backspace_first_keeps_default",
     .max_length = 3,
     .default_text = "360",
     .keys = "\x7f"
             "5\r",
     .result = key_enter,
     .text_after = "365",
     .screen = "Rate: 365",
     .cursor = 9,
     .bells = 0},
    {.name = "backspace_as_ctrl_h",
     .max_length = 3,
     .default_text = "360",
     .keys = "\x08\r",
     .result = key_enter,
     .text_after = "36",
     .screen = "Rate: 36 ",
     .cursor = 8,
     .bells = 0},
    {.name = "end_right_then_typing_appends",
     .max_length = 12,
     .default_text = "040",
     .keys = keys({end, right, "12\r"}),
     .result = key_enter,
     .text_after = "04012",
     .screen = "Rate: 04012       ",
     .cursor = 11,
     .bells = 0},
    {.name = "full_field_rings",
     .max_length = 3,
     .default_text = "360",
     .keys = keys({left, "4\r"}),
     .result = key_enter,
     .text_after = "360",
     .screen = "Rate: 360",
     .cursor = 8,
     .bells = 1},
    {.name = "edit_in_the_middle",
     .max_length = 3,
     .default_text = "360",
     .keys = keys({"\x7f", "5", left, left, del, "\r"}),
     .result = key_enter,
     .text_after = "35",
     .screen = "Rate: 35 ",
     .cursor = 7,
     .bells = 0},
    {.name = "home_then_insert",
     .max_length = 4,
     .default_text = "110",
     .keys = keys({home, "9\r"}),
     .result = key_enter,
     .text_after = "9110",
     .screen = "Rate: 9110",
     .cursor = 7,
     .bells = 0},
    {.name = "end_after_home",
     .max_length = 4,
     .default_text = "11",
     .keys = keys({home, end, "0\r"}),
     .result = key_enter,
     .text_after = "110",
     .screen = "Rate: 110 ",
     .cursor = 9,
     .bells = 0},
    {.name = "right_moves_over_text",
     .max_length = 4,
     .default_text = "123",
     .keys = keys({home, right, del, "\r"}),
     .result = key_enter,
     .text_after = "13",
     .screen = "Rate: 13  ",
     .cursor = 7,
     .bells = 0},
    {.name = "no_bell_at_the_edges",
     .max_length = 3,
     .default_text = "360",
     .keys = keys({right, del, home, left, "\x7f", "\r"}),
     .result = key_enter,
     .text_after = "360",
     .screen = "Rate: 360",
     .cursor = 6,
     .bells = 0},
    // Esc shows the value kept, not the text abandoned.
    {.name = "esc_leaves_text_unchanged",
     .max_length = 12,
     .default_text = "040",
     .keys = "0431\x1b",
     .result = key_esc,
     .text_after = "040",
     .screen = "Rate: 040         ",
     .cursor = 10,
     .bells = 0},
    {.name = "esc_after_deleting_all",
     .max_length = 3,
     .default_text = "360",
     .keys = "\x7f\x7f\x7f\x1b",
     .result = key_esc,
     .text_after = "360",
     .screen = "Rate: 360",
     .cursor = 6,
     .bells = 0},
    {.name = "ctrl_r_restores_default",
     .max_length = 3,
     .default_text = "360",
     .keys = keys({"12", "\x12", "\r"}),
     .result = key_enter,
     .text_after = "360",
     .screen = "Rate: 360",
     .cursor = 9,
     .bells = 0},
    {.name = "ctrl_c_rings",
     .max_length = 3,
     .default_text = "360",
     .keys = "\x03\r",
     .result = key_enter,
     .text_after = "360",
     .screen = "Rate: 360",
     .cursor = 9,
     .bells = 1},
    {.name = "function_key_rings",
     .max_length = 3,
     .default_text = "360",
     .keys = keys({f1, "\r"}),
     .result = key_enter,
     .text_after = "360",
     .screen = "Rate: 360",
     .cursor = 9,
     .bells = 1},
    {.name = "national_letter_rings",
     .max_length = 12,
     .default_text = "",
     .keys = "\x84\r",
     .result = key_enter,
     .text_after = "",
     .screen = "Rate:             ",
     .cursor = 6,
     .bells = 1},
    {.name = "paste_longer_than_field",
     .max_length = 3,
     .default_text = "",
     .keys = "12345\r",
     .result = key_enter,
     .text_after = "123",
     .screen = "Rate: 123",
     .cursor = 9,
     .bells = 2},
    {.name = "bracketed_paste_replaces_the_default_as_typing_does",
     .max_length = 4,
     .default_text = "110",
     .keys = "\x1b[200~109\x1b[201~\r",
     .result = key_enter,
     .text_after = "109",
     .screen = "Rate: 109 ",
     .cursor = 9,
     .bells = 0},
    {.name = "keypad_digits_and_a_mouse_click",
     .max_length = 4,
     .default_text = "110",
     .keys = "\x1bOq\x1b[<0;3;1M\x1b[<0;3;1m\x1bOr\x1bOM",
     .result = key_enter,
     .text_after = "12",
     .screen = "Rate: 12  ",
     .cursor = 8,
     .bells = 0},
};

// The names end up as Table/FieldEditor.Edits/full_field_rings, for instance. gtest wants them
// unique and made of letters, digits and underscores, so a new row's `name` has to follow that.
INSTANTIATE_TEST_SUITE_P(Table, FieldEditor, ::testing::ValuesIn(edit_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// A plain TEST may share the name FieldEditor because the parameterised suite is registered as
// Table/FieldEditor.
TEST(FieldEditor, NeverWritesPastTheCallersStorage) {
    test::use_script("abcdefgh\r");
    fixed_text<5> text("110");
    test::stdout_capture capture;
    // Here max_length (39) is far larger than the storage, so the storage size has to be the
    // limit: 5 bytes hold 4 characters and the ending zero.
    edit_field(39, "", text.storage());
    std::string out = capture.text();
    EXPECT_EQ(text.view(), "abcd");
    // Typing "a" replaces the default, "b" to "d" fill the storage, and "e" to "h" ring once each.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\a'), 4);
}

// For a field left with Esc, the value kept, not the text abandoned.
TEST(FieldEditor, TranscriptShowsEachPromptWithItsAnswer) {
    // The script serves two fields in turn: Enter ends the first, Esc the second. With the flag
    // set, the rows are expected without the blanks that fill a field in the table above.
    test::use_script("kiel\rxyz\x1b", true);
    fixed_text<40> town;
    fixed_text<40> name("LOCAL.DAT");
    edit_field(39, "Town: ", town.storage());
    edit_field(39, "File: ", name.storage());
    EXPECT_EQ(town.view(), "kiel");
    EXPECT_EQ(test::screen.rows[0], "Town: kiel");
    // "xyz" was typed over the default and then abandoned, so neither the text nor the blanks
    // after it may remain in the row.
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
    // Counted from the start of the field's text, whereas edit_case gives a screen column; the
    // test adds the prompt's length itself.
    std::size_t cursor;
};

// Test names say what a case is; gtest would print its bytes.
void PrintTo(const wrap_case& c, std::ostream* os) { *os << c.name; }

// The prompts differ in length so that the field starts, wraps and ends at different places in a
// row. In the last case Esc abandons the text, yet `shown` is "04331", because the screen is
// examined as it was before that key.
const wrap_case wrap_cases[] = {
    {.name = "default_file_typing",
     .prompt = "Enter default data file name: ",
     .max_length = 39,
     .default_text = "DOR_DEF.DAT",
     .keys = "my.dat\r",
     .shown = "my.dat",
     .cursor = 6},
    {.name = "default_file_editing",
     .prompt = "Enter default data file name: ",
     .max_length = 39,
     .default_text = "DOR_DEF.DAT",
     .keys = keys({home, del, "x", end, "\x7f\x7f", left, left, "\r"}),
     .shown = "xOR_DEF.D",
     .cursor = 7},
    {.name = "version_home",
     .prompt = "Enter DORVANTIX version (e.g. '110' for 1.10): ",
     .max_length = 4,
     .default_text = "110",
     .keys = keys({home, "9", right, "\r"}),
     .shown = "9110",
     .cursor = 2},
    {.name = "area_code_full_field",
     .prompt = "Enter your towns area code: ",
     .max_length = 12,
     .default_text = "",
     .keys = "123456789012\r",
     .shown = "123456789012",
     .cursor = 12},
    {.name = "area_code_full_then_home",
     .prompt = "Enter your towns area code: ",
     .max_length = 12,
     .default_text = "",
     .keys = keys({"123456789012", home, "\r"}),
     .shown = "123456789012",
     .cursor = 0},
    {.name = "town_long_name",
     .prompt = "Enter your towns name: ",
     .max_length = 39,
     .default_text = "",
     .keys = "bad segeberg an der trave\r",
     .shown = "bad segeberg an der trave",
     .cursor = 25},
    {.name = "empty_prompt",
     .prompt = "",
     .max_length = 12,
     .default_text = "",
     .keys = keys({"04331", left, "\x1b"}),
     .shown = "04331",
     .cursor = 4},
};

// The parameter pairs a case with a console width, so every case runs at every width.
class Narrow : public ::testing::TestWithParam<std::tuple<wrap_case, std::size_t>> {};

// Turns the rows into one string in which row r, column c stands at r * columns + c, so that a
// wrapped text can be found as if it were on one line. The std::min keeps the unsigned subtraction
// from wrapping when a row is longer than `columns`.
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
    // Looks at the screen of every read, not just the last, so a bad redraw in the middle of the
    // edit is not hidden by a later good one.
    for (const auto& rows : s.rows_at_read) {
        std::string all = joined_screen(rows, columns);
        if (!prompt.empty()) {
            EXPECT_EQ(all.find(prompt), 0u) << all;
            // Searching from index 1 passes over the proper copy at 0; a hit means that a redraw
            // started on the wrong row and left an old prompt behind.
            EXPECT_EQ(all.find(prompt, 1), std::string::npos) << "a second prompt: " << all;
        }
        for (const std::string& r : rows)
            EXPECT_LE(r.size(), columns);
    }
    std::string field = c.shown;
    // The unused rest of the field must be blank, so the expected text is filled to max_length;
    // characters left over from a longer text would fail the comparison.
    field.resize(static_cast<std::size_t>(c.max_length), ' ');
    std::string last = joined_screen(s.rows_at_read.back(), columns);
    EXPECT_EQ(last.substr(0, prompt.size() + field.size()), prompt + field);
    // The area code prompt has 28 characters, so a full field of 12 puts the cursor at 40: row 1,
    // column 0 on a console of 40 columns, although prompt and field fill row 0 exactly.
    std::size_t at = prompt.size() + c.cursor;
    EXPECT_EQ(s.row_at_read.back(), at / columns);
    EXPECT_EQ(s.cursor_at_read.back(), at % columns);
    // Below the field's last row, at its start.
    std::size_t total = prompt.size() + static_cast<std::size_t>(c.max_length);
    // Rounds up to whole rows: a total of 40 at 40 columns gives row 1, with no empty row between,
    // and 41 would give row 2.
    EXPECT_EQ(s.row, (total + columns - 1) / columns);
    EXPECT_EQ(s.column, 0u);
    EXPECT_EQ(test::script_pos, test::script.size());
}

INSTANTIATE_TEST_SUITE_P(Widths, Narrow,
                         ::testing::Combine(::testing::ValuesIn(wrap_cases),
                                            ::testing::Values(20u, 40u, 50u, 80u)),
                         [](const auto& test_info) {
                             // The width is part of the name, as in version_home_20, because each
                             // case appears once per width and gtest refuses duplicate names.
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
    // A local class cannot use the test's local variables, so the replacement reader works through
    // the shared state in the test namespace.
    struct resize_once {
        static int read(int timeout_ms) {
            // One script byte has been consumed and the wait has no time limit, so "a" is already
            // in the field and the next key is awaited. The test for 80 columns makes the change
            // happen once.
            if (test::script_pos == 1 && timeout_ms < 0 && test::screen.columns == 80) {
                test::screen.columns = 20;
                // After "a" the cursor is at column 31, which a console of 20 columns does not
                // have; it is moved to the last one, 19.
                test::screen.column = std::min(test::screen.column, std::size_t{19});
            }
            return test::scripted_read(timeout_ms);
        }
    };
    // Copies the current backend and changes only the reader, so output still reaches
    // test::screen.
    console_backend backend = current_backend();
    backend.read_byte = resize_once::read;
    set_console_backend(backend);
    edit_field(39, prompt, text.storage());
    capture.text();
    const auto& s = test::screen;
    ASSERT_FALSE(s.garbage);
    // The redraw after the resize starts on the cursor's row and wraps at 20 columns.
    std::vector<std::string> last = s.rows_at_read.back();
    // The prompt has 30 characters and the text 2, so the cursor is 32 / 20 = 1 row below the row
    // where the redraw began. Rows above that one may still hold what was drawn at 80 columns and
    // are left out.
    std::size_t first = s.row_at_read.back() - (prompt.size() + 2) / 20;
    std::vector<std::string> field_rows(last.begin() + static_cast<std::ptrdiff_t>(first),
                                        last.end());
    // "ab" and 37 blanks make up the field's 39 characters.
    std::string expected = prompt + "ab" + std::string(37, ' ');
    EXPECT_EQ(joined_screen(field_rows, 20).substr(0, expected.size()), expected);
    EXPECT_EQ(s.cursor_at_read.back(), (prompt.size() + 2) % 20);
}

} // namespace
} // namespace costgen
