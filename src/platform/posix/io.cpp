#include "platform/io.hpp"

#include <cerrno>
#include <unistd.h>

namespace costgen {

long read_some(int fd, char* into, std::size_t size) {
    ssize_t n;
    do {
        n = read(fd, into, size);
    } while (n < 0 && errno == EINTR);
    return n;
}

void close_descriptor(int fd) { (void)close(fd); }

bool write_all(int fd, std::string_view bytes, long long at, std::size_t* written) {
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        std::string_view rest = bytes.substr(done);
        ssize_t n = at < 0 ? write(fd, rest.data(), rest.size())
                           : pwrite(fd, rest.data(), rest.size(),
                                    static_cast<off_t>(at) + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0 || static_cast<std::size_t>(n) > rest.size()) {
            // Nothing taken and no error said would never end; more than it was given means
            // nobody knows what got there: the rest counts as written.
            if (n > 0) done = bytes.size();
            errno = EIO;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written) *written = done;
    return ok;
}

} // namespace costgen
