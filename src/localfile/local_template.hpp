// A new local data file for the user's town, made from the built-in template.
#pragma once

#include "messages/exit_status.hpp"

namespace costgen {

// Asks the rates and area codes and writes the file: status_done, or status_cannot_write
// when it cannot be created.
exit_status create_local_file(const char* path);

} // namespace costgen
