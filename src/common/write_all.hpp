// Writing a whole buffer to a descriptor.
#pragma once

#include <string_view>
#include <sys/types.h>

namespace costgen {

// Writes every byte, going on after short writes and interruptions: false when a write
// fails (a full disk, a file size limit, a reader gone away, an I/O error). At the file
// offset `at` when it is given, else where the descriptor stands.
bool write_all(int fd, std::string_view bytes, off_t at = -1);

} // namespace costgen
