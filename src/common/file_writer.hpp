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

// Closes the run's scratch file (set_scratch_file) and keeps it, renamed to final_path when
// one is given; removes it when anything failed. A signal that came in meanwhile ends the
// run first, so a run ended from outside never leaves the file in place. Either way it is
// no longer the scratch file. True when the file was kept.
bool keep_scratch_file(file_writer& out, const char* scratch_path,
                       const char* final_path = nullptr);

} // namespace costgen
