/*
 * Feeds raw terminal bytes to read_key through the scripted console and compares the key codes
 * that come back. An ESC byte counts as a key by itself when a pause, a control byte, DEL or the
 * end of the input follows it; otherwise it begins a sequence that must be consumed whole, even
 * when no key is known for it. Each case therefore checks the keys and also that no bytes are
 * left.
 */
#include "console/scripted_console.hpp"

#include <gtest/gtest.h>

#include <ostream>

#include <vector>

namespace costgen {
namespace {

using test::pause;

struct key_case {
    const char* name;
    // A std::string, since a script can contain a zero byte; that case gives its length
    // explicitly, or the text would end at once.
    std::string bytes;
    std::vector<key_code> keys;
};

// Test names say what a case is; gtest would print its bytes.
void PrintTo(const key_case& c, std::ostream* os) { *os << c.name; }

class KeyDecoding : public ::testing::TestWithParam<key_case> {};

TEST_P(KeyDecoding, Decodes) {
    const key_case& c = GetParam();
    test::use_script(c.bytes);
    std::vector<key_code> got;
    // Calls read_key once per expected key, so the length of `keys` decides how much of the script
    // is read.
    for (std::size_t i = 0; i < c.keys.size(); ++i)
        got.push_back(read_key());
    EXPECT_EQ(got, c.keys);
    EXPECT_EQ(test::script_pos, test::script.size()) << "bytes left unread";
}

// Input that yields no key, such as a mouse report or the end marker of a paste, is followed by a
// real key in its case, so that a read_key call passes over it. In the keypad case the final
// letter of a digit or sign is its character plus 0x40: 'p' (0x70) gives '0' (0x30), 'k' (0x6b)
// gives '+' (0x2b).
const key_case key_cases[] = {
    {"plain_bytes", "a1~", {'a', '1', '~'}},
    {"ctrl_keys_are_keys", "\x03\x1a\x13\x11\x12", {3, 26, 19, 17, key_ctrl_r}},
    {"national_letter", "\x81", {0x81}},
    {"backspace_forms", "\x7f\x08", {key_backspace, key_backspace}},
    {"cr_lf_is_one_enter", "\r\nx", {key_enter, 'x'}},
    {"lone_lf_is_enter", "\nx", {key_enter, 'x'}},
    {"two_crs_two_enters", "\r\r", {key_enter, key_enter}},
    {"lf_not_right_after_cr", "\rx\n", {key_enter, 'x', key_enter}},
    {"esc_at_end_of_input", "\x1b", {key_esc}},
    {"esc_then_pause", std::string("\x1b") + pause + "[D", {key_esc, '[', 'D'}},
    {"esc_then_control_key", "\x1b\r", {key_esc, key_enter}},
    {"esc_then_del_typed_ahead", "\x1b\x7f", {key_esc, key_backspace}},
    {"esc_esc", "\x1b\x1b", {key_esc, key_esc}},
    {"csi_arrows", "\x1b[D\x1b[C", {key_left, key_right}},
    {"ss3_arrows", "\x1bOD\x1bOC", {key_left, key_right}},
    {"home_forms", "\x1b[H\x1bOH\x1b[1~\x1b[7~", {key_home, key_home, key_home, key_home}},
    {"end_forms", "\x1b[F\x1bOF\x1b[4~\x1b[8~", {key_end, key_end, key_end, key_end}},
    {"delete", "\x1b[3~", {key_del}},
    {"up_down_page", "\x1b[A\x1b[B\x1b[5~", {key_other, key_other, key_other}},
    {"function_keys", "\x1bOP\x1b[15~\x1b[24~", {key_other, key_other, key_other}},
    {"linux_console_f1", "\x1b[[A", {key_other}},
    {"modified_arrow", "\x1b[1;5D", {key_other}},
    {"insert", "\x1b[2~x", {key_other, 'x'}},
    {"alt_combination", "\x1bxy", {key_other, 'y'}},
    {"sequence_cut_by_end", "\x1b[1", {key_other}},
    {"sequence_broken_by_cr", "\x1b[1\r", {key_other, key_enter}},
    {"modified_sequence", "\x1b[1;2;3;4;5;6;7D", {key_other}},
    // More parameter bytes than are kept: read to the end all the same.
    {"long_sequence_read_whole",
     "\x1b[1;2;3;4;5;6;7;8;9;10D\x1b[3;;;;;;;;;;;;;;;;~x",
     {key_other, key_other, 'x'}},
    {"zero_byte", std::string("\0x", 2), {key_other, 'x'}},
    {"keypad_in_application_mode",
     "\x1bOp\x1bOt\x1bOy\x1bOM\x1bOk\x1bOm\x1bOj\x1bOo\x1bOn",
     {'0', '4', '9', key_enter, '+', '-', '*', '/', '.'}},
    {"bracketed_paste_markers_are_no_keys", "\x1b[200~109\x1b[201~\r", {'1', '0', '9', key_enter}},
    {"mouse_reports_are_read_whole_and_ignored",
     "\x1b[M !!\x1b[M\x80\x90\xa0\x1b[<0;123;45M\x1b[<0;123;45m\x1b[32;12;5Mx",
     {'x'}},
};

// A row's name becomes the last part of the test's name, as in Table/KeyDecoding.Decodes/esc_esc,
// so a single case can be run by filter.
INSTANTIATE_TEST_SUITE_P(Table, KeyDecoding, ::testing::ValuesIn(key_cases),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

} // namespace
} // namespace costgen
