#include "platform/files.hpp"

#include "platform/io.hpp"
#include "platform/posix/internal.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace costgen {

cause not_a_regular_file(mode_t mode) {
    if (S_ISDIR(mode)) return {reason::is_folder, 0};
    if (S_ISFIFO(mode)) return {reason::is_fifo, 0};
    if (S_ISCHR(mode)) return {reason::is_character_device, 0};
    if (S_ISBLK(mode)) return {reason::is_block_device, 0};
    return {reason::is_socket, 0};
}

bool name_taken(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool name_there(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

bool file_there(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool names_a_folder(std::string_view name) { return name.find('/') != std::string_view::npos; }

bool installed_data_file(std::string_view name, path_text& path) {
    return join_path(path, COSTGEN_DATADIR, name);
}

open_result open_regular_file(const char* path, int& fd, cause& why) {
    // Opening does not wait, and what was opened is checked: a device or a socket would never
    // end or not open at all.
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    why = system_error();
    struct stat st;
    // A file that cannot be opened is "not found", whatever the reason (one that may not be
    // read, say).
    if (fd < 0 && (stat(path, &st) != 0 || S_ISREG(st.st_mode))) return open_result::not_found;
    if (fd >= 0 && fstat(fd, &st) != 0) {
        why = system_error();
        close_descriptor(fd);
        fd = -1;
        return open_result::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        if (fd >= 0) close_descriptor(fd);
        fd = -1;
        why = not_a_regular_file(st.st_mode);
        return open_result::unreadable;
    }
    return open_result::opened;
}

} // namespace costgen
