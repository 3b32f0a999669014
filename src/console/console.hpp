// The console: keys in, prompts and fields out, and the one-line field editor.
#pragma once

#include "dialogue/dialogue.hpp"
#include "platform/terminal.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace costgen {

// A character key is its byte (1 to 255); a special key is 256 plus its scan code.
using key_code = std::uint16_t;

constexpr key_code key_backspace = 8;
constexpr key_code key_enter = 13;
constexpr key_code key_esc = 27;
constexpr key_code key_ctrl_r = 18;
constexpr key_code key_home = 256 + 71;
constexpr key_code key_left = 256 + 75;
constexpr key_code key_right = 256 + 77;
constexpr key_code key_end = 256 + 79;
constexpr key_code key_del = 256 + 83;
// Every other special key (function keys, Up, Down, Alt combinations, ...): the editor
// has no use for it and rings the bell.
constexpr key_code key_other = 256 + 255;

// Installs a backend (platform/terminal.hpp) and starts key decoding afresh.
void set_console_backend(const console_backend& backend);

// Opens the real console: the controlling terminal in raw mode, or standard input as a
// keystroke source when it is not a terminal. The terminal is restored on every way the
// process ends.
void open_console();
// The last key has been read: the terminal gets its own settings back for the rest of the
// run, so that its keys act as everywhere (Ctrl-C ends a long wait by SIGINT).
void end_dialogue();

// Reads one key without echo, after flushing standard output. Ends the process with
// status_input_ended when the key source ends, and by SIGHUP when the terminal hangs up.
key_code read_key();

// Asks a question of the dialogue as its row in the table declares it (dialogue/dialogue.hpp):
// its field offers the default (or the name made from the town), the answer is checked as
// its kind requires and goes where the row says. A refused answer rings the bell and the
// field is asked again; keys from a file cannot answer again, so the run ends there with
// "*** ERROR: QUESTION "ANSWER" is not WANTED." and status_input_ended, before anything is
// written. The create question is answered by one key, Y or N; its result is true for Y. An
// area code list asks one code: false when the list has ended (an empty answer, or Esc).
bool ask(question q);
// An area code list's heading, shown before its first field.
void show_heading(question q);

// Lets the user edit `text` (the caller's storage, holding the default) in a field of
// max_length characters after `prompt`. Enter stores the answer in `text`; Esc leaves it
// exactly as it was. Returns the key that ended the field, key_enter or key_esc.
//
// Keys from a file must give the answer exactly: a key that would ring the bell (a byte the
// field does not take, a key the editor has no use for, a character more than the field
// holds) ends the run as a refused answer to `question` (the prompt when empty), which is not
// `rule` (what the answer must be), or, without one, not what the field holds.
key_code edit_field(int max_length, std::string_view prompt, std::span<char> text,
                    std::string_view question = {}, std::string_view rule = {});

// The keys the editor acts on, by the names the manual page gives them.
std::span<const std::string_view> editing_key_names();

// Byte 7 goes with the messages, on standard output, not to the console.
void ring_bell();

} // namespace costgen
