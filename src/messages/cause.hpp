// Why a file could not be read or written: a reason of the program's own, or a failure of the
// system's, told by its kind (the few the program's rules tell apart, whatever the system's own
// number) and carrying that number for the system's own words. The platform makes the causes;
// nothing above it compares a system's numbers.
#pragma once

#include <string_view>

namespace costgen {

// Why an error about a file happened, said on the line after it, indented by four spaces: the
// system's own words for its error number, or, where the program refuses on its own, its
// reason in plain words (as the manual page's DIAGNOSTICS lists them).
enum class reason {
    system, // the error number's own words
    is_folder,
    is_fifo,
    is_character_device,
    is_block_device,
    is_socket,
    old_file_too_large,
    over_size_limit,
    old_file_unreadable,
    another_users_file,
    shared_link,
    new_file_too_large,
    default_data_file,
    local_data_file,
    kept_being_replaced,
    home_folder,
    not_here_nor_installed,
    count, // not a reason: how many there are
};

// What kind of failure a system call met, in the program's own terms (each system's numbers
// are translated where they are read: platform/posix, platform/windows).
enum class fault : unsigned char {
    none,        // it did not fail
    not_found,   // no such file, or no such folder on the way
    exists,      // the name is taken
    denied,      // not permitted: the file's or the folder's permissions, or another program's
                 // sharing
    unsupported, // the system or the file system has no such operation
    no_locks,    // the file system has no locks
    busy,        // held by another run (its turn)
    no_reader,   // a FIFO without a reader
    too_long,    // a name longer than the system takes
    link_loop,   // too many links on the way
    other,
};

struct cause {
    reason why = reason::system;
    fault kind = fault::none;
    int error = 0; // the system's own number, for its words (reason::system)
};

// A reason of the program's own.
constexpr cause because(reason why) { return {why, fault::other, 0}; }

constexpr bool failed(const cause& c) { return c.kind != fault::none; }

// What saying a cause asks of the system, given by the platform when the process starts: its own
// words for its error numbers (strerror's until then), and whether nothing has a name here
// (for the "~" hint; never until then).
struct system_questions {
    std::string_view (*words)(int error) = nullptr;
    bool (*nothing_named)(const char* name) = nullptr;
};
void set_system_questions(system_questions asked);

} // namespace costgen
