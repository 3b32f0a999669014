// The file writer's operations on POSIX systems. Where a system lacks Linux's own call, the
// portable one stands in: F_PREALLOCATE (macOS) or posix_fallocate for fallocate;
// renameatx_np(RENAME_EXCL) (macOS) for renameat2. macOS's fsync leaves the bytes in the
// drive's cache, which F_FULLFSYNC flushes, where the file system takes it.
#include "platform/file_ops.hpp"

#include "platform/files.hpp"
#include "platform/io.hpp"
#include "platform/posix/internal.hpp"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace costgen {

namespace {

cause failure() { return posix_error(errno); }

cause done_if(bool ok) { return ok ? cause{} : failure(); }

file_kind kind_of(mode_t mode) {
    if (S_ISREG(mode)) return file_kind::regular;
    if (S_ISDIR(mode)) return file_kind::folder;
    if (S_ISLNK(mode)) return file_kind::link;
    if (S_ISFIFO(mode)) return file_kind::fifo;
    if (S_ISCHR(mode)) return file_kind::character_device;
    if (S_ISBLK(mode)) return file_kind::block_device;
    return file_kind::socket;
}

// The nanoseconds of the change time: POSIX's field, or macOS's where the struct has that.
template <class Stat> long long change_nanoseconds(const Stat& st) {
    if constexpr (requires { st.st_ctim; })
        return st.st_ctim.tv_nsec;
    else
        return st.st_ctimespec.tv_nsec;
}

void describe(const struct stat& st, file_look& found) {
    found.kind = kind_of(st.st_mode);
    found.id = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    found.mode = static_cast<unsigned>(st.st_mode & 07777);
    found.owner = static_cast<unsigned>(st.st_uid);
    found.group = static_cast<unsigned>(st.st_gid);
    found.world_writable = (st.st_mode & S_IWOTH) != 0;
    found.links = static_cast<unsigned>(st.st_nlink);
    found.changed = static_cast<long long>(st.st_ctime) * 1000000000LL + change_nanoseconds(st);
}

// The folder that holds `file`.
void folder_of(std::string_view file, path_text& folder) {
    std::size_t slash = file.rfind('/');
    if (slash == std::string_view::npos)
        folder.assign(".");
    else
        folder.assign(file.substr(0, slash == 0 ? 1 : slash));
}

cause look(const char* path, bool follow, file_look& found) {
    found = {};
    struct stat st;
    if ((follow ? stat(path, &st) : lstat(path, &st)) != 0) {
        cause why = failure();
        return why.kind == fault::not_found ? cause{} : why;
    }
    describe(st, found);
    return {};
}

cause look_open(int fd, file_look& found) {
    struct stat st;
    if (fstat(fd, &st) != 0) return failure();
    describe(st, found);
    return {};
}

cause look_folder(const char* file, file_look& found) {
    path_text folder;
    folder_of(file, folder);
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return failure();
    describe(st, found);
    return {};
}

cause follow_link(path_text& target) {
    char link[path_text::capacity() + 1];
    ssize_t n = readlink(target.c_str(), link, sizeof link);
    if (n < 0) return failure();
    if (static_cast<std::size_t>(n) >= sizeof link) return posix_error(ENAMETOOLONG);
    std::string_view to(link, static_cast<std::size_t>(n));
    std::size_t slash = target.view().rfind('/');
    if (to.starts_with('/') || slash == std::string_view::npos) {
        target.assign(to);
        return {};
    }
    // Relative to the link's folder.
    return join_path(target, target.view().substr(0, slash), to) ? cause{}
                                                                 : posix_error(ENAMETOOLONG);
}

cause may_write(const char* path) { return done_if(access(path, W_OK) == 0); }

unsigned user() { return static_cast<unsigned>(geteuid()); }

unsigned new_file_mode() {
    mode_t mask = umask(0);
    (void)umask(mask);
    return 0666 & ~mask;
}

std::size_t name_max(const char* file) {
    path_text folder;
    folder_of(file, folder);
    long n = pathconf(folder.c_str(), _PC_NAME_MAX);
    return static_cast<std::size_t>(n > 0 ? n : NAME_MAX);
}

cause create_new(path_text& path, int& fd) {
    fd = mkostemp(path.storage().data(), O_CLOEXEC);
    return done_if(fd >= 0);
}

// A scratch file goes by the run's own hand (or by the next run's, for one SIGKILL left).
cause keep(int) { return {}; }

cause set_mode(int fd, unsigned mode) {
    return done_if(fchmod(fd, static_cast<mode_t>(mode)) == 0);
}

cause set_owner(int fd, unsigned owner, unsigned group) {
    return done_if(fchown(fd, static_cast<uid_t>(owner), static_cast<gid_t>(group)) == 0);
}

cause open_existing(const char* path, bool read, int& fd) {
    int mode = read ? O_RDWR : O_WRONLY;
    while ((fd = open(path, mode | O_NOCTTY | O_CLOEXEC | O_NONBLOCK)) < 0 && errno == EINTR) {
    }
    if (fd < 0) return errno == ENXIO ? cause{reason::system, fault::no_reader, ENXIO} : failure();
    // Written like any file: a full FIFO or a slow device is waited for.
    int fl = fcntl(fd, F_GETFL);
    if (fl == -1 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == -1) {
        cause why = failure();
        (void)close(fd);
        fd = -1;
        return why;
    }
    return {};
}

// The turn is a lock on the file's folder, which stays while the files in it are replaced, so
// that a run waiting for it wakes to the file that is there now (a lock on the file itself
// would be on a file that the run before replaced). A folder that cannot be opened or locked
// (one without read permission, a network file system's) gives its turn to the file held in
// place, where there is one; else there is no turn.
cause take_turn(const char* path, int held, bool wait, file_turn& turn) {
    path_text folder;
    folder_of(path, folder);
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int on = dir >= 0 ? dir : held;
    for (;;) {
        if (on < 0) return posix_error(ENOLCK);
        int r;
        while ((r = flock(on, LOCK_EX | (wait ? 0 : LOCK_NB))) != 0 && errno == EINTR) {
        }
        if (r == 0) {
            turn = on == dir ? dir + 1 : -(held + 1);
            return {};
        }
        cause why = errno == EWOULDBLOCK ? cause{reason::system, fault::busy, errno} : failure();
        if (on != dir || why.kind == fault::busy) {
            if (dir >= 0) (void)close(dir);
            return why;
        }
        (void)close(dir);
        dir = -1;
        on = held;
    }
}

void give_turn(file_turn turn) {
    if (turn > 0) (void)close(static_cast<int>(turn - 1)); // the lock goes with it
    if (turn < 0) (void)flock(static_cast<int>(-turn - 1), LOCK_UN);
}

cause read_at(int fd, char* into, std::size_t size, long long at, std::size_t& got) {
    ssize_t n;
    while ((n = pread(fd, into, size, static_cast<off_t>(at))) < 0 && errno == EINTR) {
    }
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    return done_if(n >= 0);
}

cause write_at(int fd, std::string_view bytes, long long at, std::size_t& written) {
    return done_if(write_all(fd, bytes, at, &written));
}

cause truncate_to(int fd, long long size) {
    return done_if(ftruncate(fd, static_cast<off_t>(size)) == 0);
}

cause unsupported_if(bool ok, bool unsupported) {
    if (ok) return {};
    return unsupported ? cause{reason::system, fault::unsupported, errno} : failure();
}

cause reserve(int fd, long long size, bool& grown) {
    grown = false;
#if COSTGEN_HAVE_FALLOCATE
    bool ok = fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0;
    return unsupported_if(ok, !ok && (errno == EOPNOTSUPP || errno == ENOSYS));
#elif defined(F_PREALLOCATE)
    fstore_t store{};
    store.fst_flags = F_ALLOCATEALL;
    store.fst_posmode = F_PEOFPOSMODE;
    store.fst_length = static_cast<off_t>(size);
    bool ok = fcntl(fd, F_PREALLOCATE, &store) != -1;
    return unsupported_if(ok, !ok && (errno == ENOTSUP || errno == EINVAL));
#elif COSTGEN_HAVE_POSIX_FALLOCATE
    // It reserves by growing the file, which must then be cut back on failure; a file system
    // that cannot reserve says EINVAL (ZFS) or EOPNOTSUPP.
    struct stat before, after;
    if (fstat(fd, &before) != 0) return failure();
    int error = posix_fallocate(fd, 0, static_cast<off_t>(size));
    grown = fstat(fd, &after) == 0 && after.st_size != before.st_size;
    errno = error;
    return unsupported_if(error == 0, error == EINVAL || error == EOPNOTSUPP);
#else
    (void)fd, (void)size;
    return {reason::system, fault::unsupported, 0};
#endif
}

cause sync(int fd) {
#if defined(F_FULLFSYNC)
    // Through the drive's cache; a file system that cannot says so, and gets fsync.
    if (fcntl(fd, F_FULLFSYNC) != -1) return {};
#endif
    return done_if(fsync(fd) == 0);
}

// After a rename the folder holds the new name only once it is synced too.
void sync_folder(const char* file) {
    path_text folder;
    folder_of(file, folder);
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)sync(fd); // some file systems cannot sync a folder; the file itself is synced
    (void)close(fd);
}

cause move(const char* from, const char* to, bool replace) {
    if (replace) return done_if(std::rename(from, to) == 0);
#if defined(RENAME_EXCL)
    bool ok = renameatx_np(AT_FDCWD, from, AT_FDCWD, to, RENAME_EXCL) == 0;
    return unsupported_if(ok, !ok && (errno == ENOTSUP || errno == EINVAL));
#elif COSTGEN_HAVE_RENAMEAT2
    bool ok = renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0;
    return unsupported_if(ok, !ok && (errno == EINVAL || errno == ENOSYS));
#else
    (void)from, (void)to;
    return {reason::system, fault::unsupported, ENOSYS};
#endif
}

cause make_link(const char* from, const char* to) {
    // A file system without links says EPERM (FAT), or EOPNOTSUPP.
    bool ok = ::link(from, to) == 0;
    return unsupported_if(ok, !ok && (errno == EPERM || errno == EOPNOTSUPP || errno == ENOSYS));
}

cause remove(const char* path) { return done_if(unlink(path) == 0); }

void close_file(int fd) { (void)close(fd); }

long long size_limit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
    return static_cast<long long>(limit.rlim_cur);
}

void pause() {
    const timespec a_while{0, 50 * 1000 * 1000}; // a FIFO that nobody reads yet
    (void)nanosleep(&a_while, nullptr);
}

cause cause_of(fault kind) {
    switch (kind) {
    case fault::not_found: return posix_error(ENOENT);
    case fault::exists: return posix_error(EEXIST);
    case fault::too_long: return posix_error(ENAMETOOLONG);
    case fault::link_loop: return posix_error(ELOOP);
    default: return posix_error(EIO);
    }
}

constexpr file_ops posix_ops = {
    .look = look,
    .look_open = look_open,
    .look_folder = look_folder,
    .follow_link = follow_link,
    .may_write = may_write,
    .user = user,
    .new_file_mode = new_file_mode,
    .name_max = name_max,
    .name_start = name_start,
    .create_new = create_new,
    .keep = keep,
    .set_mode = set_mode,
    .set_owner = set_owner,
    .open_existing = open_existing,
    .take_turn = take_turn,
    .give_turn = give_turn,
    .read_at = read_at,
    .write_at = write_at,
    .truncate = truncate_to,
    .reserve = reserve,
    .sync = sync,
    .sync_folder = sync_folder,
    .move = move,
    .link = make_link,
    .remove = remove,
    .close = close_file,
    .size_limit = size_limit,
    .pause = pause,
    .cause_of = cause_of,
};

} // namespace

const file_ops& system_file_ops() { return posix_ops; }

} // namespace costgen
