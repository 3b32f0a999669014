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

struct file_writer {
    int fd = -1;
    bool failed = false;   // a write went wrong; later writes are skipped
    bool replace = false;  // the scratch file may take the place of an existing file
    bool in_place = false; // written straight into the file: no scratch name, no rename
    bool sync = true;      // synced before it counts as written (not a FIFO or a device)
    std::size_t used = 0;
    std::array<char, 8192> buffer;
    path_text final_path;   // the name the file gets when complete
    path_text scratch_path; // the name it has until then
};

enum class hold_mode {
    // A file that must not exist: nothing of that name (not even a link) is replaced, also
    // not one that appears meanwhile. It gets 0666 less the umask.
    create,
    // A file that is replaced when complete. A symbolic link is followed to its final target
    // (which need not exist), and the target keeps its permission bits. A FIFO or character
    // device there is written straight into, as the shell's ">" would; a regular file whose
    // folder takes no new file is truncated and written in place. Anything else (a folder, a
    // socket, a block device, a file that may not be written) is refused.
    replace,
};

// Takes hold of `path` for writing; false when it cannot be opened (nothing is changed then).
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
// written; on any failure a scratch file is removed.
bool commit_file(file_writer& out);

} // namespace costgen
