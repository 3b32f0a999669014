// Writing a whole buffer to a descriptor.
#pragma once

#include <cstddef>
#include <string_view>
#include <sys/types.h>

namespace costgen {

// Writes every byte, going on after short writes and interruptions: false, with errno set, when
// a write fails (a full disk, a file size limit, a reader gone away, an I/O error) or says it
// wrote more than it was given (EIO). At the file offset `at` when it is given, else where the
// descriptor stands. `written`, when given, gets how many bytes the writes took before that.
bool write_all(int fd, std::string_view bytes, off_t at = -1, std::size_t* written = nullptr);

} // namespace costgen
