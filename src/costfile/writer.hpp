// The cost file the host program reads.
#pragma once

#include "messages/exit_status.hpp"

#include <cstddef>
#include <span>
#include <string_view>

namespace costgen {

// A column of the cost file's entry lines: its width, its name as the manual page lists it,
// and its two rows of captions in the header.
struct cost_column {
    std::size_t width;
    std::string_view name;
    std::string_view captions[2];
};
// The columns, left to right.
std::span<const cost_column> cost_file_columns();
// How many lines the header has before the first entry line.
std::size_t cost_file_header_lines();

// Writes the sorted entry table: status_done, or status_cannot_write when the file cannot be
// opened or written, or is one of the data files (after links, by the file itself).
exit_status write_cost_file(const char* path, const char* default_path, const char* local_path);

} // namespace costgen
