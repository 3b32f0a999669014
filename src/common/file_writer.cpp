#include "common/file_writer.hpp"

#include "common/process.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace costgen {

namespace {

void flush(file_writer& out) {
    std::size_t done = 0;
    while (!out.failed && done < out.used) {
        ssize_t n = write(out.fd, out.buffer.data() + done, out.used - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            out.failed = true; // full disk, file size limit, I/O error
        else
            done += static_cast<std::size_t>(n);
    }
    out.used = 0;
}

} // namespace

void write_text(file_writer& out, std::string_view text) {
    while (!text.empty() && !out.failed) {
        if (out.used == out.buffer.size()) flush(out);
        std::size_t n = std::min(text.size(), out.buffer.size() - out.used);
        std::memcpy(out.buffer.data() + out.used, text.data(), n);
        out.used += n;
        text.remove_prefix(n);
    }
}

void write_line(file_writer& out, std::string_view text) {
    write_text(out, text);
    write_text(out, "\r\n");
}

bool close_file(file_writer& out) {
    flush(out);
    if (close(out.fd) != 0) out.failed = true;
    out.fd = -1;
    return !out.failed;
}

bool keep_scratch_file(file_writer& out, const char* scratch_path, const char* final_path) {
    bool kept = close_file(out);
    service_signals();
    if (kept && final_path) kept = std::rename(scratch_path, final_path) == 0;
    if (!kept) unlink(scratch_path);
    clear_scratch_file();
    return kept;
}

} // namespace costgen
