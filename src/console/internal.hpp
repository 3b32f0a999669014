// What the parts of the console share among themselves.
#pragma once

#include "console/console.hpp"

#include <csignal>
#include <sys/types.h>

namespace costgen {

const console_backend& current_backend();
void console_write(std::string_view bytes);
// The console's width in columns; 0 when it is not known, and then nothing is taken to wrap.
int console_columns();

// Shows the field being edited again, at the console's current width. In place where the
// screen still shows it as the editor left it (the width is the same); `afresh`, or after a
// change of width, starting on the cursor's row, since the shell used the screen meanwhile
// or the terminal reflowed it.
void redraw_field(bool afresh);

// Shows again whatever the user is being asked, the question waiting for its key or the
// field, when the process is continued (`afresh`: the terminal was given back meanwhile).
void redraw_console(bool afresh);

// A message about to be written starts on a line of its own, not after a waiting question.
void end_question_line();

// In a keystroke file, the line end right after a single-key answer belongs to that answer
// and is passed over; false when something else follows the key there (the answer was more
// than one key). True, doing nothing, when keys come from a terminal.
bool take_line_end();

// Keys come from a file (or a pipe), not from a terminal.
bool keys_from_file();

// Keys from a file cannot answer a question again: a refused answer ends the run at once
// with "*** ERROR: QUESTION "ANSWER" is not WANTED." and status_input_ended, before anything
// is written. With keys from a terminal these return, and the caller asks again.
// The answer is shown up to answer_shown_max bytes, in caret notation.
constexpr std::size_t answer_shown_max = 80;
void refuse_answer(std::string_view question, std::string_view answer, std::string_view wanted);
// The same for a key, shown after what the answer held (`typed`) and with the rest of its
// line.
void refuse_key(std::string_view question, key_code key, std::string_view wanted,
                std::string_view typed = {});

// A question or heading the user must answer, written to standard output (after what is
// there already) and, when that is not the console, to the console too. A question waiting
// for its key is shown again after a stop; tell_user writes the same way and ends the
// waiting.
void ask_question(std::string_view text);
void tell_user(std::string_view text);

// Forgets keys decoded ahead; a new backend starts with none.
void reset_key_decoding();

// The terminal (console/terminal.cpp): given back to the shell with its own settings, and
// taken again after a stop (`released`: the terminal was given back for it) with the screen
// shown again. Both do nothing when keys do not come from a terminal; release_terminal is
// async-signal-safe.
void release_terminal();
void resume_terminal(bool released);

// Stops, continues and resizes (console/stops.cpp), deferred from defer_stops, when the
// console opens, to give_stops_back, when the dialogue ends: blocked outside the key wait,
// which lets them through with key_wait_mask() (null while nothing is deferred), and acted
// on by act_on_stops before every wait: a stop gives the terminal back, stops, and takes it
// again when continued; a resize redraws the field.
void defer_stops();
void give_stops_back();
const sigset_t* key_wait_mask();
void act_on_stops();
// The terminal's suspend key was typed: the foreground job (the process group the terminal
// would signal; ours alone when not known) stops as by SIGTSTP, unless stops were ignored
// when the program started (a shell without job control). False then, and the key is an
// ordinary key.
bool stop_by_key(pid_t foreground_job);

} // namespace costgen
