// Bytes read from a descriptor ahead of their use. The console's keys and a data file's lines
// come in through the same shape.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <unistd.h>

namespace costgen {

template <std::size_t N> struct read_buffer {
    int fd = -1;
    std::array<char, N> bytes;
    std::size_t pos = 0; // the next byte not yet taken
    std::size_t len = 0; // how many bytes the last read brought

    bool used_up() const { return pos == len; }
    unsigned char take() { return static_cast<unsigned char>(bytes[pos++]); }
};

// Reads what the descriptor has into a used-up buffer: the number of bytes, 0 at the end, -1
// on an error, with errno set (an interrupted read is tried again).
template <std::size_t N> ssize_t refill(read_buffer<N>& b) {
    ssize_t n;
    do {
        n = read(b.fd, b.bytes.data(), b.bytes.size());
    } while (n < 0 && errno == EINTR);
    b.pos = 0;
    b.len = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n;
}

} // namespace costgen
