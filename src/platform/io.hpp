// Bytes in and out of a descriptor: the console's keys and a data file's lines come in through
// one shape, and every file is written whole.
#pragma once

#include "messages/cause.hpp"

#include <array>
#include <cstddef>
#include <string_view>

namespace costgen {

// Reads what the descriptor has, at most `size` bytes: their number, 0 at the end, -1 on an
// error, which last_failure() gives (an interrupted read is tried again).
long read_some(int fd, char* into, std::size_t size);

// Why the last read_some or write_all failed, in the program's terms.
cause last_failure();

// Lets the descriptor go.
void close_descriptor(int fd);

// Writes every byte, going on after short writes and interruptions: false (last_failure() says
// why) when a write fails (a full disk, a file size limit, a reader gone away, an I/O error) or
// says it wrote more than it was given (EIO). At the file offset `at` when it is given, else where
// the descriptor stands. `written`, when given, gets how many bytes the writes took before that.
bool write_all(int fd, std::string_view bytes, long long at = -1, std::size_t* written = nullptr);

// Bytes read from a descriptor ahead of their use.
template <std::size_t N> struct read_buffer {
    int fd = -1;
    std::array<char, N> bytes;
    std::size_t pos = 0; // the next byte not yet taken
    std::size_t len = 0; // how many bytes the last read brought

    bool used_up() const { return pos == len; }
    unsigned char take() { return static_cast<unsigned char>(bytes[pos++]); }
};

// Reads what the descriptor has into a used-up buffer, as read_some does.
template <std::size_t N> long refill(read_buffer<N>& b) {
    long n = read_some(b.fd, b.bytes.data(), b.bytes.size());
    b.pos = 0;
    b.len = n > 0 ? static_cast<std::size_t>(n) : 0;
    return n;
}

} // namespace costgen
