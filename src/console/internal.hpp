// What the parts of the console share among themselves.
#pragma once

#include "console/console.hpp"

namespace costgen {

const console_backend& current_backend();
void console_write(std::string_view bytes);
// Shows the field being edited again, after the terminal was given back and taken again.
void redraw_field();

} // namespace costgen
