// Buffered output to a file that remembers whether every byte got there.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace costgen {

struct file_writer {
    int fd = -1;
    bool failed = false; // a write went wrong; later writes are skipped
    std::size_t used = 0;
    std::array<char, 8192> buffer;
};

void write_text(file_writer& out, std::string_view text);
// The text and CR LF, the line end of every file the system writes.
void write_line(file_writer& out, std::string_view text);
// Writes what is buffered and closes the file: true when nothing failed, closing included.
bool close_file(file_writer& out);

} // namespace costgen
