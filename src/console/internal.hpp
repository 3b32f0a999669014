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

// A message about to be written starts on a line of its own, not after a waiting question.
void end_question_line();

// Forgets keys decoded ahead; a new backend starts with none.
void reset_key_decoding();

} // namespace costgen
