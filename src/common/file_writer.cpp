#include "common/file_writer.hpp"

#include "common/process.hpp"
#include "common/write_all.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace costgen {

namespace {

void flush(file_writer& out) {
    service_signals(); // a long write still answers a signal soon
    if (!out.failed && !write_all(out.fd, std::string_view(out.buffer.data(), out.used)))
        out.failed = true;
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
