// Files written whole or not at all: buffered output to a scratch file beside the file's
// final name, which the file takes only when every byte got there. Hold the name, write,
// then commit; any failure rolls back (the scratch file goes, the old file stays).
#pragma once

#include "common/text.hpp"

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace costgen {

// How a file being written gets its name.
enum class write_route {
    create,    // a scratch file, named when complete unless something has the name by then
    replace,   // a scratch file, renamed over the old file when complete
    overwrite, // an existing regular file written in place, whole: every byte is made first
    stream,    // a FIFO or a character device, written straight into, never synced
};

// A file being written. One that goes out of scope uncommitted is rolled back.
struct file_writer {
    int fd = -1;
    bool failed = false; // a write went wrong; later writes are skipped
    write_route route = write_route::create;
    std::size_t used = 0;
    std::array<char, 8192> buffer;
    path_text final_path;   // the name the file gets when complete
    path_text scratch_path; // the name it has until then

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
    // written straight into, as the shell's ">" would. A regular file whose folder takes no
    // new file is written in place, at commit and whole: the new contents (at most
    // whole_file_max bytes) are made first, room for them is reserved and their size checked
    // against the file size limit, and no terminating signal cuts the write in two. Anything
    // else (a folder, a socket, a block device, a file that may not be written) is refused.
    replace,
};

// The most a file written in place may hold: a full cost file is under 60 KB.
constexpr std::size_t whole_file_max = 64 * 1024;

// Takes hold of `path` for writing; false when it cannot be opened (nothing is changed then).
// A writer that holds a file already lets it go first, rolled back.
bool hold_file(file_writer& out, const char* path, hold_mode mode);

void write_text_slowly(file_writer& out, std::string_view text);
inline void write_text(file_writer& out, std::string_view text) {
    // Most writes fit what the buffer has left: a copy, and no call.
    if (text.size() <= out.buffer.size() - out.used && !out.failed) {
        std::memcpy(out.buffer.data() + out.used, text.data(), text.size());
        out.used += text.size();
    } else {
        write_text_slowly(out, text);
    }
}
// The text and CR LF, the line end of every file the system writes.
void write_line(file_writer& out, std::string_view text);

// Writes what is buffered, syncs and closes the file, then gives a scratch file its final
// name and syncs the folder, so a power cut leaves the old file or the new one, never an
// empty one. A signal that came in meanwhile is acted on first. True when every byte was
// written; on any failure a scratch file is removed and a file written in place is left as
// it was.
bool commit_file(file_writer& out);

// Lets the file go unwritten: a scratch file is removed, a file held in place is untouched.
void roll_back(file_writer& out);

} // namespace costgen
