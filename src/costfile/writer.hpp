// The cost file the host program reads.
#pragma once

#include "common/exit_status.hpp"

namespace costgen {

// Writes the sorted entry table: status_done, or status_cannot_write when the file cannot be
// opened or written.
exit_status write_cost_file(const char* path);

} // namespace costgen
