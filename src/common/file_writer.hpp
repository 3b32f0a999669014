// Files written whole or not at all: buffered output to a scratch file beside the file's
// final name, which the file takes only when every byte got there.
#pragma once

#include "common/text.hpp"

#include <array>
#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace costgen {

struct file_writer {
    int fd = -1;
    bool failed = false; // a write went wrong; later writes are skipped
    std::size_t used = 0;
    std::array<char, 8192> buffer;
    path_text final_path;   // the name the file gets when complete
    path_text scratch_path; // the name it has until then
};

// Creates a scratch file beside final_path (its name and six random characters) with the
// permission bits `mode`, registered so that a run that ends early removes it. False when
// it cannot be created.
bool open_beside(file_writer& out, std::string_view final_path, mode_t mode);

void write_text(file_writer& out, std::string_view text);
// The text and CR LF, the line end of every file the system writes.
void write_line(file_writer& out, std::string_view text);

// Writes what is buffered, syncs and closes the scratch file, then gives it its final name:
// over a file of that name when `replace`, otherwise only if no such name exists. Syncs the
// folder after the rename, so a power cut leaves the old file or the new one, never an empty
// one. A signal that came in meanwhile ends the run first. True when the file was kept; on
// any failure the scratch file is removed.
bool keep_beside(file_writer& out, bool replace);

// The permission bits a newly created file gets: 0666 less the umask.
mode_t new_file_mode();

} // namespace costgen
