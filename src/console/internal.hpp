// What the parts of the console share among themselves.
#pragma once

#include "console/console.hpp"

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

// A message about to be written starts on a line of its own, not after a waiting question
// or a field being edited.
void end_question_line();
void end_field_line();

// In a keystroke file, the line end right after a single-key answer belongs to that answer
// and is passed over; false when something else follows the key there (the answer was more
// than one key). True, doing nothing, when keys come from a terminal.
bool take_line_end();

// Keys come from a file (or a pipe), not from a terminal.
bool keys_from_file();

// Keys from a file cannot answer a question again: a refused answer ends the run at once
// with "*** ERROR: QUESTION "ANSWER" is not WANTED." and status_input_ended, before anything
// is written. With keys from a terminal these return, and the caller asks again.
// The answer is shown up to answer_shown_max bytes, in caret notation; `cut`: it had more,
// and the error says so ("...", after the quote that ends what is shown).
constexpr std::size_t answer_shown_max = 80;
void refuse_answer(std::string_view question, std::string_view answer, std::string_view wanted,
                   bool cut = false);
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

} // namespace costgen
