// What the Windows files of the platform layer share.
#pragma once

#include "messages/cause.hpp"

#include <windows.h>

namespace costgen {

// The cause of a failed call: Windows' own error number, of the kind the program's rules tell
// apart, said in Windows' own words.
cause windows_error(DWORD error = GetLastError());

// The handle behind one of the C runtime's descriptors, and a descriptor for a handle (which
// then closes with it); -1 when none could be had, and the handle is closed.
HANDLE handle_of(int fd);
int descriptor_for(HANDLE handle);

// The handle is a console's (its input or its screen), not a file or a pipe.
bool is_console(HANDLE h);

// What a name stands for, looked at without opening it for reading or writing: whether
// anything is there, and what.
struct name_look {
    bool exists = false;
    DWORD type = FILE_TYPE_UNKNOWN; // a disk file (or folder), a character device, a pipe
    // A disk file's attributes, volume, index, links and times (zero for anything else).
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD error = ERROR_SUCCESS; // why it could not be looked at, when it is not there
};
name_look look_at(const char* path);

} // namespace costgen
