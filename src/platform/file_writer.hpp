// Files written whole: the whole file is made in one buffer and written at commit, by the route
// its name calls for (write_route). A new file and a replaced one are written to a scratch file
// beside the final name, which the file takes only when every byte got there: any failure
// rolls back (the scratch file goes, the old file stays). A file written in place has its old
// contents written back when a step fails; a FIFO or a device is written straight into. Hold
// the name, write, then commit.
//
// Every run that writes a file takes turns with the others writing it (file_ops' take_turn: a
// lock on the file's folder, on Windows a mutex named by that folder's identity), and looks
// at the name again in its turn: a file that appeared, was replaced or came to stand for
// another file meanwhile is taken afresh (it starts over on it), or refused as a fresh run
// would refuse it. So a file reported written is the one the name held when the turn was
// given back. Where the file system has no locks, a rename goes ahead without a turn (it is
// whole by itself), and an in-place write is refused.
//
// The rules are one piece of code for every system, over the plain operations of
// file_ops.hpp that each system gives.
#pragma once

#include "messages/cause.hpp"
#include "platform/file_ops.hpp"
#include "text/text.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace costgen {

// The most a file may hold: what the in-place route can keep to write back.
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
    turn,   // another run writing the same file
    reader, // a FIFO's reader
};

// A file that a writer must never write, however the name comes to stand for it (a run's data
// files), refused with `why`.
struct protected_file {
    bool known = false;
    file_identity id;
    reason why = reason::system;
};

// How a file was refused (`why` says why), at its hold or at a start-over in its commit.
enum class refusal {
    none,              // held
    cannot_open,       // it cannot be opened, or is not a file to write
    cannot_replace,    // a file in a sticky folder that may be neither replaced nor written
    link_not_followed, // a link in a sticky, world-writable folder, of another user (named by
                       // final_path)
    protected_file,    // one of the writer's protected files
};

// A file being written. One that goes out of scope uncommitted is rolled back.
struct file_writer {
    int fd = -1;
    bool unready = false;   // held, but it could not be prepared for writing (`why` says why)
    bool too_large = false; // more was written than the buffer holds
    write_route route = write_route::create;
    std::size_t used = 0;
    std::array<char, file_size_max> bytes;
    path_text name;         // as given: the name the file must still have in the turn
    path_text final_path;   // the name the file gets when complete
    path_text scratch_path; // the name it has until then
    // The file the name held when it was taken, which a replacement expects in its turn as it
    // was (the same file, not changed since, with the same permissions).
    bool replaces_a_file = false;
    file_look old_file;
    bool awaits_reader = false; // a FIFO without a reader yet: opened at commit
    // The turn, while a commit holds it, and the final name it was taken for: a start-over on
    // the same name keeps it, so that a run that other runs' replacements sent back is not sent
    // to the end of their queue.
    file_turn turn = 0;
    path_text turn_path;
    cause why;                       // why it was not held, or not written
    refusal refused = refusal::none; // how a start-over at commit was refused
    // Told before the writer waits for another run's turn or for a FIFO's reader (a run then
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
    // not one that appears meanwhile where the file system can tell (one without a rename
    // that refuses to replace, or links, such as FAT, cannot). It gets 0666 less the umask.
    create,
    // A file that is replaced when complete. A symbolic link is followed to its final target
    // (which need not exist), and the target keeps its permission bits and, where the
    // process may give them, its owner and group. A FIFO or character device there is
    // written straight into, as the shell's ">" would (a FIFO's reader is waited for at
    // commit). A regular file whose folder takes no new file, or that a rename may not
    // replace (another user's, in a sticky folder), is written in place: in its turn, its old
    // contents (at most file_size_max bytes) read, its size checked against the file size
    // limit, and then, with no signal that another process sends cutting it in two, room
    // reserved and the new contents written, a failure having the old contents written back
    // (so such a file must be readable too). A link in a sticky, world-writable folder is
    // followed only when it belongs to the process's user or the folder's owner; the folders
    // on the way are followed as the kernel follows them. Anything else (a folder, a socket, a
    // block device, a file that may not be written, a name that cannot be looked at) is
    // refused.
    replace,
};

// Takes hold of `path` for writing; nothing is changed when it is refused, and `why` says
// why. A writer that holds a file already lets it go first, rolled back.
refusal hold_file(file_writer& out, const char* path, hold_mode mode);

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

enum class commit_result {
    written,
    too_large, // more than file_size_max bytes: nothing was written
    failed,
    kept,    // written in place, failed: the old contents are there as they were
    damaged, // written in place, failed after changing it, and the old contents could not be
             // written back
    refused, // a start-over on the file the name holds now was refused (`refused` says how,
             // `why` why): nothing was written
};

// Writes the file by its route: a scratch file or a file written in place is synced and
// closed, and a scratch file then gets its final name and the folder is synced, so a power cut
// leaves the old file or the new one, never an empty one; a stream is written and closed. On
// any failure a scratch file is removed and a file written in place is left as it was (but
// for what the in-place route cannot guard against); `why` says why.
commit_result commit_file(file_writer& out);

// Lets the file go unwritten: a scratch file is removed, a file held in place is untouched.
void roll_back(file_writer& out);

} // namespace costgen
