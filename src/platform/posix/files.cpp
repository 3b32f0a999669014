#include "platform/files.hpp"

#include "platform/io.hpp"
#include "platform/posix/internal.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace costgen {

namespace {

cause not_a_regular_file(mode_t mode) {
    if (S_ISDIR(mode)) return because(reason::is_folder);
    if (S_ISFIFO(mode)) return because(reason::is_fifo);
    if (S_ISCHR(mode)) return because(reason::is_character_device);
    if (S_ISBLK(mode)) return because(reason::is_block_device);
    return because(reason::is_socket);
}

// Answered from the start, before anything can be said (strerror's words are the system's);
// nothing has a name where a new file could take it.
[[maybe_unused]] const bool answered =
    (set_system_questions({nullptr, [](const char* name) { return !taken_for_new_file(name); }}),
     true);

} // namespace

// The kinds of failure the program's rules tell apart; every other number is just said.
cause posix_error(int error) {
    fault kind = fault::other;
    switch (error) {
    case 0: kind = fault::none; break;
    case ENOENT:
    case ENOTDIR: kind = fault::not_found; break;
    case EEXIST:
    case ENOTEMPTY: kind = fault::exists; break;
    case EACCES:
    case EPERM:
    case EROFS: kind = fault::denied; break;
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
        kind = fault::unsupported;
        break;
    case ENOLCK: kind = fault::no_locks; break;
    case ENAMETOOLONG: kind = fault::too_long; break;
    case ELOOP: kind = fault::link_loop; break;
    }
    return {reason::system, kind, error};
}

cause last_failure() { return posix_error(errno); }

bool taken_for_new_file(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

bool name_exists(const char* path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

bool target_exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::size_t name_start(std::string_view name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

bool join_path(path_text& path, std::string_view folder, std::string_view name) {
    return join_path(path, folder, '/', name);
}

bool installed_data_file(std::string_view name, path_text& path) {
    return join_path(path, COSTGEN_DATADIR, name);
}

open_result open_regular_file(const char* path, int& fd, cause& why) {
    // Opening does not wait, and what was opened is checked: a device or a socket would never
    // end or not open at all.
    fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    why = last_failure();
    struct stat st;
    // A file that cannot be opened is "not found", whatever the reason (one that may not be
    // read, say).
    if (fd < 0 && (stat(path, &st) != 0 || S_ISREG(st.st_mode))) return open_result::not_found;
    if (fd >= 0 && fstat(fd, &st) != 0) {
        why = last_failure();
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
