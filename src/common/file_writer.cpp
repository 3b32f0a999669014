#include "common/file_writer.hpp"

#include "common/process.hpp"
#include "common/write_all.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace costgen {

namespace {

// In place, the old contents are lost from the first byte written: so everything that can be
// foreseen comes first (the room on the disk, the file size limit), and the terminating
// signals wait until the file is whole. What nothing can foresee (SIGKILL, a power cut, a
// disk failing meanwhile) is left.
bool overwrite_whole(int fd, std::string_view bytes) {
    auto size = static_cast<off_t>(bytes.size());
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        bytes.size() > limit.rlim_cur)
        return false;
    // Reserved without changing the file; a file system that cannot reserve is written as is.
    if (size > 0 && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP)
        return false;
    signal_guard guard;
    return write_all(fd, bytes, 0) && ftruncate(fd, size) == 0;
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

// The folder that holds `file`.
void folder_of(std::string_view file, path_text& folder) {
    std::size_t slash = file.rfind('/');
    if (slash == std::string_view::npos)
        folder.assign(".");
    else
        folder.assign(file.substr(0, slash == 0 ? 1 : slash));
}

// After a rename the folder holds the new name only once it is synced too.
void sync_folder(std::string_view file) {
    path_text folder;
    folder_of(file, folder);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd); // some file systems cannot sync a folder; the file itself is synced
    (void)close(fd);
}

// The permission bits a newly created file gets: 0666 less the umask.
mode_t new_file_mode() {
    mode_t mask = umask(0);
    (void)umask(mask);
    return 0666 & ~mask;
}

// The file a name stands for: a symbolic link is followed to its final target, which need
// not exist yet. False for a loop of links or a target too long to hold.
bool final_target(const char* path, path_text& target) {
    target.assign(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char link[path_text::capacity() + 1];
        ssize_t n = readlink(target.c_str(), link, sizeof link);
        if (n < 0) return true; // gone meanwhile: the name itself is the file
        if (static_cast<std::size_t>(n) >= sizeof link) return false;
        std::string_view to(link, static_cast<std::size_t>(n));
        std::size_t slash = target.view().rfind('/');
        if (to.starts_with('/') || slash == std::string_view::npos) {
            target.assign(to);
        } else if (!join_path(target, target.view().substr(0, slash), to)) {
            return false; // relative to the folder that holds the link, and too long
        }
    }
    return false;
}

// Creates a scratch file beside the final name (its name and six random characters, the
// name cut short where the folder allows no longer one) with the permission bits `mode`,
// recorded so that a run that ends early removes it. False, with errno set, when it cannot
// be created.
bool open_beside(file_writer& out, mode_t mode) {
    std::string_view final_path = out.final_path.view();
    path_text folder;
    folder_of(final_path, folder);
    long name_max = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (name_max <= 0) name_max = NAME_MAX;
    std::size_t slash = final_path.rfind('/');
    std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    std::size_t room = static_cast<std::size_t>(std::max(name_max - 7, 1L));
    std::size_t kept = name_start + std::min(final_path.size() - name_start, room);

    char scratch[path_text::capacity() + 8]; // room for the name and its seven characters
    int n = std::snprintf(scratch, sizeof scratch, "%.*s.XXXXXX", static_cast<int>(kept),
                          final_path.data());
    if (n < 0 || static_cast<std::size_t>(n) > path_text::capacity()) {
        errno = ENAMETOOLONG;
        return false;
    }
    {
        signal_guard guard; // created and recorded in one step, or not at all
        out.fd = mkostemp(scratch, O_CLOEXEC);
        if (out.fd < 0) return false;
        set_scratch_file(scratch);
    }
    out.scratch_path.assign(scratch);
    if (fchmod(out.fd, mode) != 0) out.failed = true;
    return true;
}

// Opens an existing file to be written straight into. A FIFO without a reader yet is waited
// for (a stop meanwhile is the kernel's, a terminating signal ends the run); a device or a
// regular file is opened without waiting.
bool open_in_place(file_writer& out, write_route route) {
    const char* path = out.final_path.c_str();
    for (;;) {
        out.fd = open(path, O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (out.fd >= 0) break;
        if (errno != ENXIO && errno != EINTR) return false;
        const timespec a_while{0, 50 * 1000 * 1000}; // a FIFO that nobody reads yet
        (void)nanosleep(&a_while, nullptr);
    }
    // Written like any file: a full FIFO or a slow device is waited for.
    int fl = fcntl(out.fd, F_GETFL);
    if (fl == -1 || fcntl(out.fd, F_SETFL, fl & ~O_NONBLOCK) == -1) out.failed = true;
    out.route = route;
    return true;
}

bool hold_replacement(file_writer& out, const char* path) {
    if (path[0] == '\0' || !final_target(path, out.final_path)) return false;
    struct stat st;
    bool exists = stat(out.final_path.c_str(), &st) == 0;
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
        return open_in_place(out, write_route::stream);
    if (exists && (!S_ISREG(st.st_mode) || access(out.final_path.c_str(), W_OK) != 0)) return false;
    // The old file's permissions, but never its setuid, setgid or sticky bit.
    if (open_beside(out, exists ? st.st_mode & 0777 : new_file_mode())) {
        out.route = write_route::replace;
        if (exists && fchown(out.fd, st.st_uid, st.st_gid) != 0) {
            // Only root may give the file any owner; otherwise it stays the process's.
        }
        return true;
    }
    // A folder that takes no new file still holds a file that may be written.
    if (exists && (errno == EACCES || errno == EPERM))
        return open_in_place(out, write_route::overwrite);
    return false;
}

// A scratch file beside the final name, renamed when complete.
bool has_scratch_file(const file_writer& out) {
    return out.route == write_route::create || out.route == write_route::replace;
}

} // namespace

file_writer::~file_writer() { roll_back(*this); }

bool hold_file(file_writer& out, const char* path, hold_mode mode) {
    roll_back(out);
    out.failed = false;
    out.too_large = false;
    out.used = 0;
    if (mode == hold_mode::replace) return hold_replacement(out, path);
    out.route = write_route::create;
    out.final_path.assign(path);
    struct stat st;
    if (path[0] == '\0' || out.final_path.size() != std::strlen(path) || lstat(path, &st) == 0)
        return false;
    return open_beside(out, new_file_mode());
}

void write_line(file_writer& out, std::string_view text) {
    write_text(out, text);
    write_text(out, "\r\n");
}

commit_result commit_file(file_writer& out) {
    if (out.fd < 0) return commit_result::failed;
    if (out.too_large) {
        roll_back(out);
        return commit_result::too_large;
    }
    std::string_view bytes(out.bytes.data(), out.used);
    bool ok = !out.failed && (out.route == write_route::overwrite ? overwrite_whole(out.fd, bytes)
                                                                  : write_all(out.fd, bytes));
    if (ok && out.route != write_route::stream && fsync(out.fd) != 0) ok = false;
    if (close(out.fd) != 0) ok = false;
    out.fd = -1;
    if (has_scratch_file(out)) {
        const char* from = out.scratch_path.c_str();
        const char* to = out.final_path.c_str();
        ok = ok && (out.route == write_route::replace ? std::rename(from, to) == 0
                                                      : rename_no_replace(from, to));
        if (ok)
            sync_folder(out.final_path);
        else
            (void)unlink(from);
        clear_scratch_file();
    }
    return ok ? commit_result::written : commit_result::failed;
}

void roll_back(file_writer& out) {
    if (out.fd < 0) return;
    (void)close(out.fd);
    out.fd = -1;
    if (has_scratch_file(out)) {
        (void)unlink(out.scratch_path.c_str());
        clear_scratch_file();
    }
}

} // namespace costgen
