// What the program asks of the file system, besides writing files whole (file_writer.hpp).
#pragma once

#include "messages/cause.hpp"
#include "text/text.hpp"

#include <cstddef>
#include <string_view>

namespace costgen {

// No new file can be made by that name: anything has it, a folder or a dangling link too, or
// it cannot be looked at.
bool taken_for_new_file(const char* path);
// The name itself exists (a link counts, whatever it leads to).
bool name_exists(const char* path);
// What the name leads to exists (after links).
bool target_exists(const char* path);
// The same file, after links: a hard link or a symbolic link to it is that file too.
bool same_file(const char* a, const char* b);

// Where the last part of a name begins: after the last of the system's separators (a "/" on
// POSIX; on Windows a backslash, a "/" or a drive's colon), 0 for a name without a folder.
std::size_t name_start(std::string_view name);
// The name says which folder it is in, so that it is looked for nowhere else.
inline bool names_a_folder(std::string_view name) { return name_start(name) != 0; }
// Sets `path` to the folder and the name joined by the system's separator; false, leaving it
// as it was, when that does not fit. The folder may be a view of `path` itself.
bool join_path(path_text& path, std::string_view folder, std::string_view name);
// Where an installed program keeps its sample data: the name in that folder (the install's
// data folder; on Windows the folder that holds the program). False when it does not fit.
bool installed_data_file(std::string_view name, path_text& path);

enum class open_result {
    opened,
    not_found,  // it cannot be opened: it does not exist, or may not be read
    unreadable, // it is no regular file, or cannot be looked at once opened
};
// Opens a regular file for reading, without waiting (a FIFO would block the open) and without
// taking it for a controlling terminal; `why` says why not.
open_result open_regular_file(const char* path, int& fd, cause& why);

} // namespace costgen
