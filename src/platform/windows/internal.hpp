// What the Windows files of the platform layer share.
#pragma once

#include "messages/cause.hpp"
#include "text/text.hpp"

#include <array>
#include <windows.h>

namespace costgen {

// Code page 437, DORVANTIX's own: what the data files' bytes above 127 mean on its screen, the
// console's for the run, and so what the program's names and words are in. Windows' ANSI calls
// would take them in another (byte 0xFC, u with umlaut in 1252, is a superscript n in 437), so
// names go to Windows in its own UTF-16 and come back in 437.
constexpr UINT dorvantix_code_page = 437;

// A name of the program's in UTF-16: it fits, since every name is at most a path_text (and each
// of 437's characters one unit); a longer one would come out empty, naming nothing, never cut.
using wide_text = std::array<wchar_t, path_text::capacity() + 1>;
wide_text widen(const char* name);

// `length` units of UTF-16 in code page 437, NUL-ended in `out` (`size` bytes with the NUL):
// how many bytes, or 0 when they would not fit or 437 has not all their characters.
std::size_t narrow(const wchar_t* text, int length, char* out, std::size_t size);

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
