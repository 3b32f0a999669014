// The plain operations a system gives the file writer (file_writer.cpp holds its rules, the same
// on every system): each system fills one table (platform/posix, platform/windows), and a test
// may put another in its place to play a system's or a file system's own behaviour on this
// machine. Every operation says how it went as a cause, in the program's own terms: fault::none
// when it succeeded.
#pragma once

#include "messages/cause.hpp"
#include "text/text.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace costgen {

// What a name stands for.
enum class file_kind : unsigned char {
    none, // nothing has the name
    regular,
    folder,
    link, // a symbolic link, looked at itself
    fifo, // a FIFO, or on Windows a pipe
    character_device,
    block_device,
    socket,
};

// Which file a name stands for, whatever the name: its device and inode (on Windows its
// volume's serial number and its file index).
struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const file_identity&) const = default;
};

struct file_look {
    file_kind kind = file_kind::none;
    file_identity id;
    unsigned mode = 0; // the permission bits (0777) and the sticky bit (01000)
    unsigned owner = 0, group = 0;
    bool world_writable = false;
    unsigned links = 1; // how many names it has: 0 once it has been removed
    // When it last changed (its inode's change time, in nanoseconds): a file made in the place
    // of a removed one may get its inode number, but not its past.
    long long changed = 0;
};

constexpr unsigned sticky_bit = 01000;

// The scratch file's name: the final name and this, each X a random letter or digit.
constexpr std::string_view scratch_suffix = ".XXXXXX";

// A run's turn on a file, while it holds it; 0 for none.
using file_turn = std::intptr_t;

struct file_ops {
    // What the name stands for: with `follow`, through its links. Nothing there is fault::none
    // with file_kind::none.
    cause (*look)(const char* path, bool follow, file_look& found);
    // What an open file is now.
    cause (*look_open)(int fd, file_look& found);
    // The folder that holds the file.
    cause (*look_folder)(const char* file, file_look& found);
    // `target` names a symbolic link: it becomes what the link names (a relative one from the
    // link's folder).
    cause (*follow_link)(path_text& target);
    // The file may be written by this process (its permissions, a read-only attribute).
    cause (*may_write)(const char* path);
    // The effective user, and the permission bits a new file gets (0666 less the umask).
    unsigned (*user)();
    unsigned (*new_file_mode)();
    // The longest name the file's folder takes, and where the last part of a name begins
    // (after the system's separators).
    std::size_t (*name_max)(const char* file);
    std::size_t (*name_start)(std::string_view path);
    // Creates `path`, whose last six characters are X's that it replaces, as a new file open
    // for writing (fault::exists when that name is taken), removable while it is open.
    cause (*create_new)(path_text& path, int& fd);
    // A new file made by create_new is to be kept: where the system lets it go with the run
    // however the run ends (Windows, where it is delete-pending until now), no longer.
    cause (*keep)(int fd);
    cause (*set_mode)(int fd, unsigned mode);
    cause (*set_owner)(int fd, unsigned owner, unsigned group);
    // Opens an existing file to be written (and read, with `read`) in place, without waiting:
    // a FIFO without a reader is fault::no_reader. Once opened it is made to wait as any file.
    cause (*open_existing)(const char* path, bool read, int& fd);
    // The turn of the runs that write the file `path` names: taken at once, or fault::busy
    // while another run has it, unless `wait`. `held` is the file itself where the writer
    // holds it open (-1 otherwise), for a system whose turn can live nowhere else.
    cause (*take_turn)(const char* path, int held, bool wait, file_turn& turn);
    void (*give_turn)(file_turn turn);
    // Reads at the offset: `got` is 0 at the end.
    cause (*read_at)(int fd, char* into, std::size_t size, long long at, std::size_t& got);
    // Writes every byte at the offset (where the file stands, for a negative one: a FIFO has
    // no offsets); `written` says how many got there before a failure.
    cause (*write_at)(int fd, std::string_view bytes, long long at, std::size_t& written);
    cause (*truncate)(int fd, long long size);
    // Reserves room for `size` bytes from the start, keeping the size where the system can
    // (`grown`: it grew the file instead). fault::unsupported where nothing can be reserved.
    cause (*reserve)(int fd, long long size, bool& grown);
    // Makes the file's bytes durable, as far as the system can, through the drive's cache.
    cause (*sync)(int fd);
    // Makes the folder's names durable (after a move into it).
    void (*sync_folder)(const char* file);
    // Gives `from` the name `to`: over what has it (`replace`), or only while nothing has it
    // (fault::exists when something has; fault::unsupported where no such move exists).
    cause (*move)(const char* from, const char* to, bool replace);
    // A new name for the file that has `from` (fault::exists, fault::unsupported likewise).
    cause (*link)(const char* from, const char* to);
    cause (*remove)(const char* path);
    void (*close)(int fd);
    // The largest file the process may write; -1 for no limit.
    long long (*size_limit)();
    // A while, before a FIFO is opened again for its reader.
    void (*pause)();
    // The system's own cause for a failure the rules find themselves (an empty name is
    // fault::not_found, a name that is taken fault::exists, ...), with its words.
    cause (*cause_of)(fault kind);
};

// The table in use: this system's, unless a test has put another in its place.
const file_ops& file_system();
// This system's own table.
const file_ops& system_file_ops();
// A test's table in place of the system's; null gives the system's back.
void use_file_ops(const file_ops* ops);

} // namespace costgen
