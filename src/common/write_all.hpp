// Writing a whole buffer to a descriptor.
#pragma once

#include <string_view>

namespace costgen {

// Writes every byte, going on after short writes and interruptions: false when a write
// fails (a full disk, a file size limit, a reader gone away, an I/O error).
bool write_all(int fd, std::string_view bytes);

} // namespace costgen
