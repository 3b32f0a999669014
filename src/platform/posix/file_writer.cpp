#include "platform/file_writer.hpp"

#include "platform/io.hpp"
#include "platform/posix/internal.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <span>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace costgen {

namespace {

file_identity id_of(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// Reads the whole file into `into`: its size; -1 when it cannot be read (errno set), -2 when
// it does not fit.
ssize_t read_whole(int fd, std::span<char> into) {
    std::size_t got = 0;
    for (;;) {
        ssize_t n = pread(fd, into.data() + got, into.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return static_cast<ssize_t>(got);
        got += static_cast<std::size_t>(n);
        if (got == into.size()) return -2; // more than a file may hold
    }
}

// The file's contents become `bytes`, from its start, synced. `changed` says whether the file
// may differ from what it held before (a byte was written, or its end moved).
bool put_whole(int fd, std::string_view bytes, bool& changed) {
    std::size_t written = 0;
    bool ok = write_all(fd, bytes, 0, &written);
    changed = written > 0;
    if (!ok) return false;
    changed = true;
    return ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && fsync(fd) == 0;
}

enum class lock_taken {
    yes,
    no_locks, // the file system has none (an NFS mount without its lock service)
    failed,
};

// Takes the lock that every run writing this file takes, saying first that it waits when
// another run holds it. A run that waits here can be stopped, and ended by a signal, as
// anywhere; the lock goes when the file is closed.
lock_taken lock_file(file_writer& out, int fd) {
    int r = flock(fd, LOCK_EX | LOCK_NB);
    if (r != 0 && errno == EWOULDBLOCK) {
        say_waiting_once(out, wait_for::lock);
        while ((r = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
        }
    }
    if (r == 0) return lock_taken::yes;
    out.failure = system_error();
    return out.failure.error == ENOLCK ? lock_taken::no_locks : lock_taken::failed;
}

// The file is one the writer must never write: `failure` says which.
bool is_protected(file_writer& out, const struct stat& st) {
    for (const protected_file& p : out.protected_files) {
        if (p.known && p.id == id_of(st)) {
            out.failure = {p.why, 0};
            return true;
        }
    }
    return false;
}

// Reserves room on the disk for `size` bytes from the file's start, so that a full disk shows
// before the old contents are touched: false, with errno set, where there is no room. A system
// or file system that cannot reserve is written as is, the write-back covering a disk that
// fills up meanwhile. `grown`: the file grew by it (the POSIX call reserves by growing the
// file, where the others keep its size), so that its old size must be put back on failure.
bool reserve_room(int fd, off_t size, bool& grown) {
#if COSTGEN_HAVE_FALLOCATE
    (void)grown;
    return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0 || errno == EOPNOTSUPP;
#elif defined(F_PREALLOCATE)
    (void)grown;
    fstore_t store{};
    store.fst_flags = F_ALLOCATEALL;
    store.fst_posmode = F_PEOFPOSMODE;
    store.fst_length = size;
    return fcntl(fd, F_PREALLOCATE, &store) != -1 || errno == ENOTSUP || errno == EINVAL;
#elif COSTGEN_HAVE_POSIX_FALLOCATE
    struct stat before, after;
    if (fstat(fd, &before) != 0) return false;
    int error = posix_fallocate(fd, 0, size);
    grown = fstat(fd, &after) == 0 && after.st_size != before.st_size;
    errno = error;
    return error == 0 || error == EOPNOTSUPP || error == EINVAL;
#else
    (void)fd, (void)size, (void)grown;
    return true;
#endif
}

// In place, the old contents are lost from the first byte written: so everything that can be
// foreseen comes first (the old contents at hand, the file size limit, the room on the disk),
// and every signal another process can send waits until the file is whole. A step that fails
// after all (a disk that fills up although room was reserved, as on a copy-on-write file
// system) has the old contents written back, unless no byte had changed yet.
commit_result overwrite_whole(file_writer& out, std::string_view bytes) {
    int fd = out.fd;
    std::array<char, file_size_max + 1> old;
    ssize_t old_size = read_whole(fd, old);
    if (old_size == -2) out.failure = {reason::old_file_too_large, 0};
    if (old_size == -1) out.failure = system_error();
    if (old_size < 0) return commit_result::kept;
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        bytes.size() > limit.rlim_cur) {
        out.failure = {reason::over_size_limit, 0};
        return commit_result::kept;
    }
    bool grown = false;
    bool reserved = bytes.empty() || reserve_room(fd, static_cast<off_t>(bytes.size()), grown);
    if (!reserved) out.failure = system_error();
    if (!reserved && !grown) return commit_result::kept;
    signal_guard guard;
    bool changed = false;
    if (reserved && put_whole(fd, bytes, changed)) return commit_result::written;
    if (reserved) out.failure = system_error();
    if (!changed && !grown) return commit_result::kept; // it failed before the first byte
    auto old_end = static_cast<off_t>(old_size);
    if (!changed) // only the reservation grew it
        return ftruncate(fd, old_end) == 0 && fsync(fd) == 0 ? commit_result::kept
                                                             : commit_result::damaged;
    std::string_view before(old.data(), static_cast<std::size_t>(old_size));
    if (put_whole(fd, before, changed)) return commit_result::kept;
    if (grown) (void)!ftruncate(fd, old_end); // its old length at least
    return commit_result::damaged;
}

// Gives the scratch file its final name unless that name exists; the check and the naming
// are one step, so nothing that appeared meanwhile is replaced.
bool rename_no_replace(const char* from, const char* to) {
#if defined(RENAME_EXCL)
    if (renameatx_np(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCL) == 0) return true;
    if (errno != ENOTSUP && errno != EINVAL) return false;
#elif COSTGEN_HAVE_RENAMEAT2
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // A system or file system without that kind of rename: a new link fails on an existing
    // name too.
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

// The folder that holds `file`, looked at.
bool stat_folder_of(std::string_view file, struct stat& dir) {
    path_text folder;
    folder_of(file, folder);
    return stat(folder.c_str(), &dir) == 0;
}

// The kernel's rule for links in sticky, world-writable folders, applied whatever the
// system's own setting, since the program follows links itself: such a link is followed only
// when it belongs to the process's effective user or to the folder's owner.
bool may_follow(std::string_view link, const struct stat& st) {
    struct stat dir;
    if (!stat_folder_of(link, dir)) return false;
    bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    return !shared || st.st_uid == geteuid() || st.st_uid == dir.st_uid;
}

// In a sticky folder (its names belong to their owners, as in /tmp) only the file's owner,
// the folder's owner and a privileged process may rename over a file.
bool may_replace(std::string_view file, const struct stat& st) {
    struct stat dir;
    if (!stat_folder_of(file, dir) || !(dir.st_mode & S_ISVTX)) return true;
    uid_t me = geteuid();
    return me == 0 || me == st.st_uid || me == dir.st_uid;
}

// The file a name stands for: a symbolic link is followed to its final target, which need
// not exist yet. Refused for a loop of links, a target too long to hold, a name that cannot
// be looked at, and a link that may not be followed (`target` names that link then).
hold_result final_target(const char* path, path_text& target) {
    target.assign(path);
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? hold_result::held : hold_result::cannot_open;
        if (!S_ISLNK(st.st_mode)) return hold_result::held;
        if (!may_follow(target, st)) return hold_result::link_not_followed;
        char link[path_text::capacity() + 1];
        ssize_t n = readlink(target.c_str(), link, sizeof link);
        if (n < 0) return hold_result::held; // gone meanwhile: the name itself is the file
        if (static_cast<std::size_t>(n) >= sizeof link) {
            errno = ENAMETOOLONG;
            return hold_result::cannot_open;
        }
        std::string_view to(link, static_cast<std::size_t>(n));
        std::size_t slash = target.view().rfind('/');
        if (to.starts_with('/') || slash == std::string_view::npos) {
            target.assign(to);
        } else if (!join_path(target, target.view().substr(0, slash), to)) {
            errno = ENAMETOOLONG; // relative to the link's folder, and too long
            return hold_result::cannot_open;
        }
    }
    errno = ELOOP;
    return hold_result::cannot_open;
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
    if (fchmod(out.fd, mode) != 0) {
        out.failed = true;
        out.failure = system_error();
    }
    return true;
}

hold_result refused(file_writer& out, hold_result r, cause c) {
    out.failure = c;
    return r;
}

// Opens an existing file to be written straight into (and read, in place, for its old
// contents). A FIFO without a reader yet is left to the commit (`awaits_reader`) unless
// `wait`, and then waited for after saying so (a stop meanwhile is the kernel's, a terminating
// signal ends the run); a device or a regular file is opened without waiting, and one that
// cannot be opened now (a terminal without its session, a device without its hardware) is
// refused.
hold_result open_in_place(file_writer& out, write_route route, bool fifo, bool wait = false) {
    const char* path = out.final_path.c_str();
    int mode = route == write_route::overwrite ? O_RDWR : O_WRONLY;
    out.route = route;
    for (;;) {
        out.fd = open(path, mode | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
        if (out.fd >= 0) break;
        if (errno == EINTR) continue;
        if (errno != ENXIO || !fifo) {
            // A file that may be written but not read: its old contents could not be kept.
            if (route == write_route::overwrite && errno == EACCES && access(path, W_OK) == 0)
                return refused(out, hold_result::cannot_open, {reason::old_file_unreadable, 0});
            return refused(out, hold_result::cannot_open, system_error());
        }
        out.awaits_reader = !wait;
        if (!wait) return hold_result::held;
        say_waiting_once(out, wait_for::reader);
        const timespec a_while{0, 50 * 1000 * 1000}; // a FIFO that nobody reads yet
        (void)nanosleep(&a_while, nullptr);
    }
    out.awaits_reader = false;
    // Written like any file: a full FIFO or a slow device is waited for.
    int fl = fcntl(out.fd, F_GETFL);
    if (fl == -1 || fcntl(out.fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
        out.failed = true;
        out.failure = system_error();
    }
    return hold_result::held;
}

hold_result hold_replacement(file_writer& out, const char* path) {
    out.replaces_a_file = false;
    if (path[0] == '\0') return refused(out, hold_result::cannot_open, {reason::system, ENOENT});
    hold_result followed = final_target(path, out.final_path);
    if (followed == hold_result::link_not_followed)
        return refused(out, followed, {reason::shared_link, 0});
    if (followed != hold_result::held) return refused(out, followed, system_error());
    struct stat st;
    bool exists = stat(out.final_path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) // not known to be absent
        return refused(out, hold_result::cannot_open, system_error());
    if (exists && is_protected(out, st)) return hold_result::protected_file;
    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
        return open_in_place(out, write_route::stream, S_ISFIFO(st.st_mode));
    if (exists && !S_ISREG(st.st_mode))
        return refused(out, hold_result::cannot_open, not_a_regular_file(st.st_mode));
    bool writable = exists && access(out.final_path.c_str(), W_OK) == 0;
    cause not_writable = system_error();
    // A file that a rename may not replace is still written in place where it may be written.
    if (exists && !may_replace(out.final_path, st))
        return writable
                   ? open_in_place(out, write_route::overwrite, false)
                   : refused(out, hold_result::cannot_replace, {reason::another_users_file, 0});
    if (exists && !writable) return refused(out, hold_result::cannot_open, not_writable);
    // The old file's permissions, but never its setuid, setgid or sticky bit.
    if (open_beside(out, exists ? st.st_mode & 0777 : new_file_mode())) {
        out.route = write_route::replace;
        out.replaces_a_file = exists;
        out.old_file = id_of(st);
        if (exists && fchown(out.fd, st.st_uid, st.st_gid) != 0) {
            // Only root may give the file any owner; otherwise it stays the process's.
        }
        return hold_result::held;
    }
    // A folder that takes no new file still holds a file that may be written.
    if (exists && (errno == EACCES || errno == EPERM))
        return open_in_place(out, write_route::overwrite, false);
    return refused(out, hold_result::cannot_open, system_error());
}

// A scratch file beside the final name, renamed when complete.
bool has_scratch_file(const file_writer& out) {
    return out.route == write_route::create || out.route == write_route::replace;
}

// The file `fd` holds is the one the name stands for now (through its links, which may have
// changed meanwhile too), and the same one the writer took: the same device and inode, still
// linked.
bool still_named(const file_writer& out, int fd, file_identity taken) {
    struct stat held;
    if (fstat(fd, &held) != 0 || held.st_nlink == 0 || id_of(held) != taken) return false;
    path_text target;
    struct stat named;
    return final_target(out.name.c_str(), target) == hold_result::held &&
           lstat(target.c_str(), &named) == 0 && id_of(named) == taken;
}

// What a commit comes to on one file; `moved`: the name holds another file by the time this
// run may write, and the run starts over on that one.
enum class attempt { done, moved };

// A start-over refused as hold_file refuses: nothing is written.
attempt refused_at_commit(file_writer& out, hold_result how, commit_result& result) {
    roll_back(out);
    out.refusal = how;
    result = commit_result::not_held;
    return attempt::done;
}

// An in-place write: it takes the file's lock, and writes once the file still has the name
// and is none the writer must not write. Without locks on the file system it is refused:
// two runs writing one file in place at once could leave a mix of both.
attempt commit_in_place(file_writer& out, commit_result& result) {
    struct stat st;
    if (out.failed) {
        result = commit_result::kept;
    } else if (fstat(out.fd, &st) != 0) {
        out.failure = system_error();
        result = commit_result::kept;
    } else if (lock_file(out, out.fd) != lock_taken::yes) {
        result = commit_result::kept;
    } else if (!still_named(out, out.fd, id_of(st))) {
        return attempt::moved;
    } else if (is_protected(out, st)) {
        return refused_at_commit(out, hold_result::protected_file, result);
    } else {
        result = overwrite_whole(out, std::string_view(out.bytes.data(), out.used));
    }
    (void)close(out.fd); // synced already; the lock goes with it
    out.fd = -1;
    return attempt::done;
}

// The old file is still the one taken, by the name itself (not through a link put there).
bool is_old_file(const file_writer& out) {
    struct stat st;
    return lstat(out.final_path.c_str(), &st) == 0 && id_of(st) == out.old_file;
}

// A scratch file made whole and given its final name: over the old file, which is locked
// first like an in-place write's and must still have the name; or where nothing had the name,
// without replacing what has it by then (the run starts over on that). The old file's lock
// goes once the new one has the name. A FIFO still without a reader is opened now, waiting.
attempt commit_by_rename(file_writer& out, commit_result& result) {
    int old_fd = -1;
    const char* to = out.final_path.c_str();
    if (out.awaits_reader &&
        open_in_place(out, write_route::stream, true, true) != hold_result::held)
        return refused_at_commit(out, hold_result::cannot_open, result);
    if (out.route == write_route::replace && out.replaces_a_file) {
        // Opened only while it is the file taken: never a device put in its place meanwhile.
        if (!is_old_file(out)) return attempt::moved;
        int flags = O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
        old_fd = open(to, O_RDONLY | flags);
        if (old_fd < 0 && errno == EACCES) old_fd = open(to, O_WRONLY | flags);
        if (old_fd < 0) {
            cause why = system_error();
            if (!is_old_file(out)) return attempt::moved;
            roll_back(out);
            out.failure = why;
            result = commit_result::failed;
            return attempt::done;
        }
        // A file system without locks: the rename is whole by itself, runs just cannot take
        // turns there.
        if (lock_file(out, old_fd) == lock_taken::failed) {
            (void)close(old_fd);
            roll_back(out);
            result = commit_result::failed;
            return attempt::done;
        }
        if (!still_named(out, old_fd, out.old_file)) {
            (void)close(old_fd);
            return attempt::moved;
        }
    }
    std::string_view bytes(out.bytes.data(), out.used);
    bool ok = !out.failed && write_all(out.fd, bytes) &&
              (out.route == write_route::stream || fsync(out.fd) == 0);
    if (!ok && !out.failed) out.failure = system_error();
    if (close(out.fd) != 0 && ok) {
        ok = false;
        out.failure = system_error();
    }
    out.fd = -1;
    bool appeared = false; // a file took the name that nothing had
    if (has_scratch_file(out)) {
        const char* from = out.scratch_path.c_str();
        if (ok &&
            !(out.replaces_a_file ? std::rename(from, to) == 0 : rename_no_replace(from, to))) {
            ok = false;
            out.failure = system_error();
            appeared = out.route == write_route::replace && out.failure.error == EEXIST;
        }
        if (ok)
            sync_folder(out.final_path);
        else
            (void)unlink(from);
        clear_scratch_file();
    }
    if (appeared) return attempt::moved;
    if (old_fd >= 0) (void)close(old_fd);
    result = ok ? commit_result::written : commit_result::failed;
    return attempt::done;
}

// How many times a commit starts over on the file the name holds now, before it gives up.
constexpr int starts_most = 16;

} // namespace

file_writer::~file_writer() { roll_back(*this); }

hold_result hold_file(file_writer& out, const char* path, hold_mode mode) {
    roll_back(out);
    start_holding(out, path);
    if (out.name.size() != std::strlen(path))
        return refused(out, hold_result::cannot_open, {reason::system, ENAMETOOLONG});
    if (mode == hold_mode::replace) return hold_replacement(out, path);
    out.route = write_route::create;
    out.final_path.assign(path);
    struct stat st;
    if (path[0] == '\0') return refused(out, hold_result::cannot_open, {reason::system, ENOENT});
    if (lstat(path, &st) == 0)
        return refused(out, hold_result::cannot_open, {reason::system, EEXIST});
    if (!open_beside(out, new_file_mode()))
        return refused(out, hold_result::cannot_open, system_error());
    return hold_result::held;
}

void protect_file(file_writer& out, std::size_t slot, const char* path, reason why) {
    struct stat st {};
    protected_file& p = out.protected_files[slot];
    p.known = stat(path, &st) == 0;
    p.id = id_of(st);
    p.why = why;
}

commit_result commit_file(file_writer& out) {
    if (out.fd < 0 && !out.awaits_reader) return commit_result::failed;
    if (out.too_large) {
        roll_back(out);
        out.failure = {reason::new_file_too_large, 0};
        return commit_result::too_large;
    }
    for (int start = 0;; ++start) {
        commit_result result = commit_result::failed;
        attempt a = out.route == write_route::overwrite ? commit_in_place(out, result)
                                                        : commit_by_rename(out, result);
        if (a == attempt::done) return result;
        // Another run replaced the file meanwhile: this run's file is the one the name holds
        // now, taken afresh (by the route it calls for), with the same bytes.
        roll_back(out);
        if (start + 1 == starts_most) {
            out.failure = {reason::kept_being_replaced, 0};
            return commit_result::failed;
        }
        if (hold_result held = hold_replacement(out, out.name.c_str()); held != hold_result::held) {
            out.refusal = held;
            return commit_result::not_held;
        }
    }
}

void roll_back(file_writer& out) {
    out.awaits_reader = false;
    if (out.fd < 0) return;
    (void)close(out.fd);
    out.fd = -1;
    if (has_scratch_file(out)) {
        (void)unlink(out.scratch_path.c_str());
        clear_scratch_file();
    }
}

} // namespace costgen
