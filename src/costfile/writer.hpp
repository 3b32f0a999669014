// The cost file the host program reads.
#pragma once

namespace costgen {

// Writes the sorted entry table: 0, or 7 when the file cannot be written.
int write_cost_file(const char* path);

} // namespace costgen
