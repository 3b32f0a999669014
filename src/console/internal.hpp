// What the parts of the console share among themselves.
#pragma once

#include "console/console.hpp"

namespace costgen {

const console_backend& current_backend();
void console_write(std::string_view bytes);
// The console's width in columns; 0 when it is not known, and then nothing is taken to wrap.
int console_columns();

// Shows the field being edited again, at the console's current width, starting afresh on
// the cursor's row: after a stop or a resize the screen no longer shows the field where the
// editor left it.
void redraw_field();

// Shows again whatever the user is being asked, the question waiting for its key or the
// field, after the terminal was given back and taken again.
void redraw_console();

// Forgets keys decoded ahead; a new backend starts with none.
void reset_key_decoding();

} // namespace costgen
