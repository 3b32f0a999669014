#include "platform/files.hpp"

#include "platform/windows/internal.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <io.h>

namespace costgen {

// The kinds of failure the program's rules tell apart; every other number is just said.
cause windows_error(DWORD error) {
    fault kind = fault::other;
    switch (error) {
    case ERROR_SUCCESS: kind = fault::none; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE: kind = fault::not_found; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: kind = fault::exists; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: kind = fault::denied; break;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED: kind = fault::unsupported; break;
    case ERROR_FILENAME_EXCED_RANGE: kind = fault::too_long; break;
    case ERROR_CANT_RESOLVE_FILENAME: kind = fault::link_loop; break;
    }
    return {reason::system, kind, static_cast<int>(error)};
}

// The io calls leave Windows' own number where errno stands.
cause last_failure() { return windows_error(static_cast<DWORD>(errno)); }

wide_text widen(const char* name) {
    wide_text wide{};
    int length = static_cast<int>(std::strlen(name));
    if (length >= static_cast<int>(wide.size())) return wide;
    (void)MultiByteToWideChar(dorvantix_code_page, 0, name, length, wide.data(),
                              static_cast<int>(wide.size()) - 1);
    return wide;
}

std::size_t narrow(const wchar_t* text, int length, char* out, std::size_t size) {
    // No best fit: a character 437 has not would name another file.
    BOOL missing = FALSE;
    int n = WideCharToMultiByte(dorvantix_code_page, WC_NO_BEST_FIT_CHARS, text, length, out,
                                static_cast<int>(size) - 1, nullptr, &missing);
    if (n <= 0 || missing) return 0;
    out[n] = '\0';
    return static_cast<std::size_t>(n);
}

bool is_console(HANDLE h) {
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

name_look look_at(const char* path) {
    name_look look;
    // Attributes only, and every kind of sharing: what another program holds open is still
    // looked at. A folder opens only with backup semantics.
    wide_text name = widen(path);
    HANDLE h = CreateFileW(name.data(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        look.error = GetLastError();
        // What cannot be opened at all but is there (a file in use for deleting) still counts.
        look.exists = look.error != ERROR_FILE_NOT_FOUND && look.error != ERROR_PATH_NOT_FOUND &&
                      GetFileAttributesW(name.data()) != INVALID_FILE_ATTRIBUTES;
        return look;
    }
    look.exists = true;
    look.type = GetFileType(h);
    if (look.type == FILE_TYPE_DISK && !GetFileInformationByHandle(h, &look.info)) look.info = {};
    (void)CloseHandle(h);
    return look;
}

bool taken_for_new_file(const char* path) {
    if (GetFileAttributesW(widen(path).data()) != INVALID_FILE_ATTRIBUTES) return true;
    DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND &&
           error != ERROR_INVALID_NAME;
}

bool name_exists(const char* path) {
    return GetFileAttributesW(widen(path).data()) != INVALID_FILE_ATTRIBUTES;
}

bool target_exists(const char* path) { return name_exists(path); }

bool same_file(const char* a, const char* b) {
    name_look la = look_at(a), lb = look_at(b);
    return la.exists && lb.exists && la.type == FILE_TYPE_DISK && lb.type == FILE_TYPE_DISK &&
           la.info.dwVolumeSerialNumber == lb.info.dwVolumeSerialNumber &&
           la.info.nFileIndexHigh == lb.info.nFileIndexHigh &&
           la.info.nFileIndexLow == lb.info.nFileIndexLow;
}

// A colon separates only a drive ("C:KIEL.CST"); elsewhere it names a stream of the file.
std::size_t name_start(std::string_view name) {
    std::size_t separator = name.find_last_of("\\/");
    if (separator != std::string_view::npos) return separator + 1;
    return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

bool join_path(path_text& path, std::string_view folder, std::string_view name) {
    return join_path(path, folder, '\\', name);
}

// The program's folder in code page 437, as every name is shown and opened; one with a character
// 437 has not goes by its short 8.3 name, where the file system has one.
bool installed_data_file(std::string_view name, path_text& path) {
    wide_text program{};
    DWORD n = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
    if (n == 0 || n >= program.size()) return false;
    std::array<char, path_text::capacity() + 1> folder{};
    std::size_t length = narrow(program.data(), static_cast<int>(n), folder.data(), folder.size());
    if (length == 0) {
        wide_text short_name{};
        n = GetShortPathNameW(program.data(), short_name.data(),
                              static_cast<DWORD>(short_name.size()));
        if (n == 0 || n >= short_name.size()) return false;
        length = narrow(short_name.data(), static_cast<int>(n), folder.data(), folder.size());
        if (length == 0) return false;
    }
    std::string_view program_name(folder.data(), length);
    return join_path(path, program_name.substr(0, program_name.find_last_of("\\/")), name);
}

open_result open_regular_file(const char* path, int& fd, cause& why) {
    fd = -1;
    wide_text name = widen(path);
    HANDLE h = CreateFileW(name.data(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        why = windows_error();
        // A folder that cannot be opened so is still no file to read, not a missing one.
        DWORD attributes = GetFileAttributesW(name.data());
        if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return open_result::not_found;
        why = because(reason::is_folder);
        return open_result::unreadable;
    }
    DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                  (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    if (type != FILE_TYPE_DISK || folder) {
        (void)CloseHandle(h);
        why = because(folder                   ? reason::is_folder
                      : type == FILE_TYPE_PIPE ? reason::is_fifo
                                               : reason::is_character_device);
        return open_result::unreadable;
    }
    fd = descriptor_for(h);
    if (fd < 0) {
        why = windows_error(ERROR_TOO_MANY_OPEN_FILES);
        return open_result::unreadable;
    }
    return open_result::opened;
}

} // namespace costgen
