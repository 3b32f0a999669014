// The reader of tariff data files.
#pragma once

namespace costgen {

// Reads one tariff data file into the entry table; holiday_flag 1 adds holiday date entries.
// Returns 0, or the status of the first error after writing its message.
int read_data_file(int holiday_flag, const char* path);

} // namespace costgen
