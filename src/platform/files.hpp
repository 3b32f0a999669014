// What the program asks of the file system, besides writing files whole (file_writer.hpp).
#pragma once

#include "messages/messages.hpp"
#include "text/text.hpp"

#include <string_view>

namespace costgen {

// Anything of that name counts, a folder or a dangling link too; so does a name that cannot be
// looked at, which is no file to create either.
bool name_taken(const char* path);
// The name itself is there (a link counts, whatever it leads to).
bool name_there(const char* path);
// A file is there, after links.
bool file_there(const char* path);
// The same file, after links: a hard link or a symbolic link to it is that file too.
bool same_file(const char* a, const char* b);

// The name says which folder it is in (a "/" on POSIX; on Windows a backslash, a "/" or a drive
// too), so that it is looked for nowhere else.
bool names_a_folder(std::string_view name);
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
