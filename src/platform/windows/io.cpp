/*
 * Reads and writes go straight to Windows through the handle behind a C runtime descriptor, so the
 * runtime's text mode never alters the bytes. A failure leaves Windows' number in errno, to be
 * read before another call changes it.
 */
#include "platform/io.hpp"

#include "platform/windows/internal.hpp"

#include <algorithm>
#include <cerrno>
#include <io.h>

namespace costgen {

HANDLE handle_of(int fd) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); // INVALID_HANDLE_VALUE for none
}

int descriptor_for(HANDLE handle) {
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), 0);
    if (fd < 0) (void)CloseHandle(handle);
    return fd;
}

// Windows' error numbers stand in errno's place here: they are what the causes carry.
long read_some(int fd, char* into, std::size_t size) {
    DWORD got = 0;
    // At most 2^30 bytes a call, so the count fits the 32-bit long returned; a larger request
    // comes back short.
    auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    if (ReadFile(handle_of(fd), into, asked, &got, nullptr)) return static_cast<long>(got);
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0; // the writer is gone
    errno = static_cast<int>(error);
    return -1;
}

void close_descriptor(int fd) { (void)_close(fd); }

bool write_all(int fd, std::string_view bytes, long long at, std::size_t* written) {
    HANDLE h = handle_of(fd);
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        std::string_view rest = bytes.substr(done);
        auto asked = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1u << 30));
        DWORD n = 0;
        OVERLAPPED where{};
        // A negative `at` writes at the file's current position. Otherwise 5000000000 with nothing
        // done splits into OffsetHigh 1 and Offset 705032704.
        if (at >= 0) {
            auto offset = static_cast<unsigned long long>(at) + done;
            where.Offset = static_cast<DWORD>(offset);
            where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        }
        if (!WriteFile(h, rest.data(), asked, &n, at >= 0 ? &where : nullptr)) {
            errno = static_cast<int>(GetLastError());
            ok = false;
            break;
        }
        if (n == 0 || n > asked) { // never ends, or nobody knows what got there
            // With an impossible count, all the bytes are reported as written rather than too few.
            if (n > 0) done = bytes.size();
            errno = ERROR_WRITE_FAULT;
            ok = false;
            break;
        }
        done += n;
    }
    // Set after a failure too, counting the earlier passes that succeeded.
    if (written) *written = done;
    return ok;
}

} // namespace costgen
