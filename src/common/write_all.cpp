/*
 * Repeats write, or pwrite when an offset is given, until no bytes remain.
 */
#include "common/write_all.hpp"

#include <cerrno>
#include <unistd.h>

namespace costgen {

bool write_all(int fd, std::string_view bytes, off_t at) {
    while (!bytes.empty()) {
        ssize_t n = at < 0 ? write(fd, bytes.data(), bytes.size())
                           : pwrite(fd, bytes.data(), bytes.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        // pwrite doesn't move the descriptor's offset, so the next position is counted here.
        if (at >= 0) at += n;
    }
    return true;
}

} // namespace costgen
