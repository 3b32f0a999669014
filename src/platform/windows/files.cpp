#include "platform/files.hpp"

#include "platform/windows/internal.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <io.h>

namespace costgen {

cause windows_error(DWORD error) { return {reason::system, static_cast<int>(error)}; }

// What does not exist has the same number on both: the reader takes ENOENT for a file missing.
static_assert(ERROR_FILE_NOT_FOUND == ENOENT);

bool is_console(HANDLE h) {
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

file_look look_at(const char* path) {
    file_look look;
    // Attributes only, and every kind of sharing: what another program holds open is still
    // looked at. A folder opens only with backup semantics.
    HANDLE h = CreateFileA(path, FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        look.error = GetLastError();
        // What cannot be opened at all but is there (a file in use for deleting) still counts.
        look.exists = look.error != ERROR_FILE_NOT_FOUND && look.error != ERROR_PATH_NOT_FOUND &&
                      GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
        return look;
    }
    look.exists = true;
    look.type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (look.type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info)) {
        look.attributes = info.dwFileAttributes;
        look.volume = info.dwVolumeSerialNumber;
        look.index =
            (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    (void)CloseHandle(h);
    return look;
}

bool name_taken(const char* path) {
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
           error != ERROR_INVALID_NAME;
}

bool name_there(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

bool file_there(const char* path) { return name_there(path); }

bool same_file(const char* a, const char* b) {
    file_look la = look_at(a), lb = look_at(b);
    return la.exists && lb.exists && la.type == FILE_TYPE_DISK && lb.type == FILE_TYPE_DISK &&
           la.volume == lb.volume && la.index == lb.index;
}

bool names_a_folder(std::string_view name) {
    return name.find_first_of("\\/:") != std::string_view::npos;
}

bool installed_data_file(std::string_view name, path_text& path) {
    std::array<char, path_text::capacity() + 1> program{};
    DWORD n = GetModuleFileNameA(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (n == 0 || n >= program.size()) return false;
    std::string_view folder(program.data(), n);
    folder = folder.substr(0, folder.find_last_of("\\/"));
    if (folder.size() + 1 + name.size() > path_text::capacity()) return false;
    char joined[path_text::capacity() + 1];
    std::memcpy(joined, folder.data(), folder.size());
    joined[folder.size()] = '\\';
    std::memcpy(joined + folder.size() + 1, name.data(), name.size());
    path.assign(std::string_view(joined, folder.size() + 1 + name.size()));
    return true;
}

open_result open_regular_file(const char* path, int& fd, cause& why) {
    fd = -1;
    HANDLE h =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = windows_error();
        return open_result::not_found;
    }
    DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (type != FILE_TYPE_DISK || folder) {
        (void)CloseHandle(h);
        why = {folder                   ? reason::is_folder
               : type == FILE_TYPE_PIPE ? reason::is_fifo
                                        : reason::is_character_device,
               0};
        return open_result::unreadable;
    }
    fd = descriptor_for(h);
    if (fd < 0) {
        why = {reason::system, ERROR_TOO_MANY_OPEN_FILES};
        return open_result::unreadable;
    }
    return open_result::opened;
}

} // namespace costgen
