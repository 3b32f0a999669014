// The cost file the host program reads.
#pragma once

namespace costgen {

// Writes the sorted entry table: status_done, or status_cannot_write when the file cannot be
// opened or written.
int write_cost_file(const char* path);

} // namespace costgen
