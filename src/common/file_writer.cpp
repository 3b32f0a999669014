#include "common/file_writer.hpp"

#include "common/process.hpp"
#include "common/write_all.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace costgen {

namespace {

void flush(file_writer& out) {
    service_signals(); // a long write still answers a signal soon
    if (!out.failed && !write_all(out.fd, std::string_view(out.buffer.data(), out.used)))
        out.failed = true;
    out.used = 0;
}

// Gives the scratch file its final name unless that name exists; the check and the naming
// are one step, so nothing that appeared meanwhile is replaced.
bool rename_no_replace(const char* from, const char* to) {
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that kind of rename: a new link fails on an existing name too.
    if (link(from, to) != 0) return false;
    (void)unlink(from); // the file has its name; a leftover scratch name is all that fails
    return true;
}

// After a rename the folder holds the new name only once it is synced too.
void sync_folder(std::string_view file) {
    path_text folder;
    std::size_t slash = file.rfind('/');
    if (slash == std::string_view::npos)
        folder.assign(".");
    else
        folder.assign(file.substr(0, slash == 0 ? 1 : slash));
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd); // some file systems cannot sync a folder; the file itself is synced
    (void)close(fd);
}

} // namespace

mode_t new_file_mode() {
    mode_t mask = umask(0);
    (void)umask(mask);
    return 0666 & ~mask;
}

bool open_beside(file_writer& out, std::string_view final_path, mode_t mode) {
    out.final_path.assign(final_path);
    char scratch[path_text::capacity() + 8]; // room for the name and its seven characters
    int n = std::snprintf(scratch, sizeof scratch, "%s.XXXXXX", out.final_path.c_str());
    if (final_path.empty() || out.final_path.size() != final_path.size() || n < 0 ||
        static_cast<std::size_t>(n) > path_text::capacity())
        return false;
    out.fd = mkostemp(scratch, O_CLOEXEC);
    if (out.fd < 0) return false;
    out.scratch_path.assign(scratch);
    set_scratch_file(out.scratch_path);
    if (fchmod(out.fd, mode) != 0) out.failed = true;
    return true;
}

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

bool keep_beside(file_writer& out, bool replace) {
    flush(out);
    if (!out.failed && fsync(out.fd) != 0) out.failed = true;
    if (close(out.fd) != 0) out.failed = true;
    out.fd = -1;
    service_signals();
    const char* from = out.scratch_path.c_str();
    const char* to = out.final_path.c_str();
    bool kept = !out.failed && (replace ? std::rename(from, to) == 0 : rename_no_replace(from, to));
    if (kept)
        sync_folder(out.final_path);
    else
        (void)unlink(from);
    clear_scratch_file();
    return kept;
}

} // namespace costgen
