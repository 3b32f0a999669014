// Files written whole: the whole file is made in one buffer and written at commit, by the route
// its name calls for (write_route). A new file and a replaced one are written to a scratch file
// beside the final name, which the file takes only when every byte got there: any failure
// rolls back (the scratch file goes, the old file stays). A file written in place has its old
// contents written back when a step fails; a FIFO or a device is written straight into. Hold
// the name, write, then commit.
//
// Every run that writes an existing regular file takes turns on it: an in-place write, and a
// rename over it too, locks the file first (flock), and one that got the lock checks that the
// file still has the name, or starts over on the file the name holds now; a rename where
// nothing had the name never replaces a file that appeared meanwhile, but starts over on it.
// So a file reported written is the one the name held when the lock was let go. A FIFO or a
// device is written straight into, unlocked. Where the file system has no locks, a rename
// goes ahead without one (it is whole by itself), and an in-place write is refused.
//
// So on POSIX (platform/posix). Windows (platform/windows) has neither links to follow nor
// sticky folders, and cannot move a file over one that is held open: a file is written only
// by a scratch file moved over the name, and the turn is a named mutex instead of the lock.
#pragma once

#include "messages/messages.hpp"
#include "text/text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace costgen {

// The most a file may hold: what the in-place route can keep to write back. A full table's
// cost file is 58,277 bytes (1199 entry lines of 48 bytes after the header), 89 % of it; a
// local data file is far smaller.
constexpr std::size_t file_size_max = 64 * 1024;

// Where the bytes go at commit; a file being written gets its name by its route.
enum class write_route {
    create,    // a scratch file, named when complete unless something has the name by then
    replace,   // a scratch file, renamed over the old file when complete
    overwrite, // an existing regular file written in place
    stream,    // a FIFO or a character device, written straight into, never synced
};

// What a writer may have to wait for, said before it waits.
enum class wait_for {
    lock,   // another run writing the same file
    reader, // a FIFO's reader
};

// Which file a name stands for, whatever the name: its device and inode.
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const file_identity&) const = default;
};

// A file that a writer must never write, however the name comes to stand for it (a run's data
// files), refused with `why`.
struct protected_file {
    bool known = false;
    file_identity id;
    reason why = reason::system;
};

enum class hold_result {
    held,
    cannot_open,       // it cannot be opened, or is not a file to write
    cannot_replace,    // a file in a sticky folder that may be neither replaced nor written
    link_not_followed, // a link in a sticky, world-writable folder, of another user (named by
                       // final_path)
    protected_file,    // one of the writer's protected files (failure says which)
};

// A file being written. One that goes out of scope uncommitted is rolled back.
struct file_writer {
    int fd = -1;
    bool failed = false;    // the file could not be prepared for writing (failure says why)
    bool too_large = false; // more was written than the buffer holds
    write_route route = write_route::create;
    std::size_t used = 0;
    std::array<char, file_size_max> bytes;
    path_text name;         // as given: the name the file must still have once locked
    path_text final_path;   // the name the file gets when complete
    path_text scratch_path; // the name it has until then
    // The file the name held when it was taken, which a replacement locks before its rename.
    bool replaces_a_file = false;
    file_identity old_file;
    bool awaits_reader = false; // a FIFO without a reader yet: opened at commit
    cause failure;              // why it was not held, or not written
    // How a start-over at commit was refused, as hold_file would have said it.
    hold_result refusal = hold_result::held;
    // Told before the writer waits for another run's lock or for a FIFO's reader (a run then
    // says so), once for each kind of wait however often the commit starts over; the name as
    // given.
    void (*waiting)(wait_for what, std::string_view name) = nullptr;
    bool said_waiting[2] = {};
    // The files never written, checked on the very file about to be written at every hold.
    protected_file protected_files[2];

    file_writer() = default;
    file_writer(const file_writer&) = delete;
    file_writer& operator=(const file_writer&) = delete;
    ~file_writer();
};

enum class hold_mode {
    // A file that must not exist: nothing of that name (not even a link) is replaced, also
    // not one that appears meanwhile. It gets 0666 less the umask.
    create,
    // A file that is replaced when complete. A symbolic link is followed to its final target
    // (which need not exist), and the target keeps its permission bits and, where the
    // process may give them, its owner and group. A FIFO or character device there is
    // written straight into, as the shell's ">" would (a FIFO's reader is waited for at
    // commit). A
    // regular file whose folder takes no new file, or that a rename may not replace (another
    // user's, in a sticky folder), is written in place: locked against other runs, its old
    // contents (at most file_size_max bytes) read, room for the new reserved and their size
    // checked against the file size limit first, no signal that another process sends cuts
    // the write in two, and a write that fails has the old contents written back (so such a
    // file must be readable too). A link in a sticky, world-writable folder is followed only
    // when it belongs to the process's user or the folder's owner; the folders on the way are
    // followed as the kernel follows them. Anything else (a folder, a socket, a block device,
    // a file that may not be written, a name that cannot be looked at) is refused.
    replace,
};

// What every system's hold_file does first, after letting go of what the writer held: a
// writer for `path`, nothing written, failed or said yet.
inline void start_holding(file_writer& out, const char* path) {
    out.failed = false;
    out.too_large = false;
    out.used = 0;
    out.failure = {};
    out.refusal = hold_result::held;
    out.said_waiting[0] = out.said_waiting[1] = false;
    out.name.assign(path);
}

// Says that the writer waits, before the first wait of its kind: a commit that starts over and
// waits again has said it already.
inline void say_waiting_once(file_writer& out, wait_for what) {
    bool& said = out.said_waiting[static_cast<std::size_t>(what)];
    if (!said && out.waiting) out.waiting(what, out.name);
    said = true;
}

// Takes hold of `path` for writing; nothing is changed when it is not held, and `failure` says
// why. A writer that holds a file already lets it go first, rolled back.
hold_result hold_file(file_writer& out, const char* path, hold_mode mode);

// The file `path` names now (after links) becomes one that `out` never writes, refused with
// `why`; a name that names no file protects nothing.
void protect_file(file_writer& out, std::size_t slot, const char* path, reason why);

inline void write_text(file_writer& out, std::string_view text) {
    if (text.size() > out.bytes.size() - out.used) {
        out.too_large = true;
        return;
    }
    std::memcpy(out.bytes.data() + out.used, text.data(), text.size());
    out.used += text.size();
}
// The text and CR LF, the line end of every file the system writes.
inline void write_line(file_writer& out, std::string_view text) {
    write_text(out, text);
    write_text(out, "\r\n");
}

enum class commit_result {
    written,
    too_large, // more than file_size_max bytes: nothing was written
    failed,
    kept,     // written in place, failed: the old contents are there as they were
    damaged,  // written in place, failed after changing it, and the old contents could not be
              // written back
    not_held, // a start-over on the file the name holds now was refused (`refusal` says how,
              // `failure` why): nothing was written
};

// Writes the file by its route: a scratch file or a file written in place is synced and
// closed, and a scratch file then gets its final name and the folder is synced, so a power cut
// leaves the old file or the new one, never an empty one; a stream is written and closed. On
// any failure a scratch file is removed and a file written in place is left as it was (but
// for what the in-place route cannot guard against); `failure` says why.
commit_result commit_file(file_writer& out);

// Lets the file go unwritten: a scratch file is removed, a file held in place is untouched.
void roll_back(file_writer& out);

} // namespace costgen
