// The file writer's operations on Windows. Windows has no links to follow, no sticky folders
// and no permission bits but a read-only attribute; a file that another program holds open
// cannot be moved over (or only once that program lets it go), and a file is named only as a
// whole, by MoveFileEx, written through. The turn is a mutex named by the identity of the
// file's folder, so that every spelling of a name (a short 8.3 one, "\\?\", a stream's) takes
// the same turn.
#include "platform/file_ops.hpp"

#include "platform/files.hpp"
#include "platform/io.hpp"
#include "platform/windows/internal.hpp"

#include <algorithm>
#include <cstdio>
#include <span>

namespace costgen {

namespace {

cause failure() { return windows_error(GetLastError()); }

cause done_if(BOOL ok) { return ok ? cause{} : failure(); }

long long time_of(const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                  t.dwLowDateTime);
}

void describe(const BY_HANDLE_FILE_INFORMATION& info, file_look& found) {
    found.kind =
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? file_kind::folder : file_kind::regular;
    found.id = {info.dwVolumeSerialNumber,
                (static_cast<unsigned long long>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    found.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    found.links = info.nNumberOfLinks;
    found.changed = time_of(info.ftLastWriteTime);
}

// Only what is on a disk has an identity; a device (NUL, CON) or a pipe does not.
cause look(const char* path, bool, file_look& found) {
    found = {};
    name_look look = look_at(path);
    if (!look.exists) {
        cause why = windows_error(look.error);
        return why.kind == fault::not_found ? cause{} : why;
    }
    if (look.error != ERROR_SUCCESS) return windows_error(look.error);
    if (look.type == FILE_TYPE_CHAR) found.kind = file_kind::character_device;
    if (look.type == FILE_TYPE_PIPE) found.kind = file_kind::fifo;
    if (look.type == FILE_TYPE_DISK) describe(look.info, found);
    return {};
}

cause look_open(int fd, file_look& found) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle_of(fd), &info)) return failure();
    describe(info, found);
    return {};
}

// The folder that holds `file`, as a name that opens it.
void folder_of(std::string_view file, path_text& folder) {
    std::size_t start = name_start(file);
    if (start == 0) {
        folder.assign(".");
        return;
    }
    // A drive's or the disk's root keeps its separator (C:\ and \\?\C:\, or a lone \); "C:"
    // stands for that drive's current folder.
    std::string_view held = file.substr(0, start);
    bool root = held.back() == ':' || held.size() == 1 || held[held.size() - 2] == ':';
    folder.assign(root ? held : held.substr(0, start - 1));
}

cause look_folder(const char* file, file_look& found) {
    path_text folder;
    folder_of(file, folder);
    return look(folder.c_str(), true, found);
}

cause follow_link(path_text&) { return windows_error(ERROR_FILE_NOT_FOUND); }

// Read-only, or held open by another program that lets nobody delete it: no move replaces it.
cause may_write(const char* path) {
    wide_text name = widen(path);
    DWORD attributes = GetFileAttributesW(name.data());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failure();
    if (attributes & FILE_ATTRIBUTE_READONLY) return windows_error(ERROR_ACCESS_DENIED);
    HANDLE h =
        CreateFileW(name.data(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure();
    (void)CloseHandle(h);
    return {};
}

unsigned user() { return 0; }

unsigned new_file_mode() { return 0666; }

std::size_t name_max(const char*) { return 255; }

// Six characters that no other run is likely to pick at the same moment.
void fill_suffix(std::span<char> x, unsigned attempt) {
    static unsigned long long state = 0;
    if (state == 0) {
        LARGE_INTEGER now{};
        (void)QueryPerformanceCounter(&now);
        state = static_cast<unsigned long long>(now.QuadPart) ^
                (static_cast<unsigned long long>(GetCurrentProcessId()) << 20);
    }
    state = state * 6364136223846793005ULL + 1442695040888963407ULL + attempt;
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long bits = state >> 16;
    for (char& c : x) {
        c = letters[bits % 36];
        bits /= 36;
    }
}

// A file marked for deletion goes when its last handle does, also when the run is ended by force
// (End Task, taskkill /F): NtSetInformationFile's FileDispositionInformation, which every
// Windows from XP has (SetFileInformationByHandle came with Vista).
bool set_delete_pending(HANDLE h, bool pending) {
    using set_information = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, int);
    constexpr int file_disposition_information = 13;
    static const auto call = reinterpret_cast<set_information>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetInformationFile")));
    struct {
        ULONG_PTR status;
        ULONG_PTR information;
    } io{};
    BOOLEAN delete_file = pending ? TRUE : FALSE;
    return call &&
           call(h, &io, &delete_file, sizeof delete_file, file_disposition_information) >= 0;
}

cause create_new(path_text& path, int& fd) {
    std::size_t length = path.size();
    if (length < 6) return windows_error(ERROR_INVALID_NAME);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        fill_suffix(path.storage().subspan(length - 6, 6), attempt);
        wide_text name = widen(path.c_str());
        HANDLE h =
            CreateFileW(name.data(), GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return failure();
        }
        // Until it is kept, it goes with the run however the run ends; where the mark cannot
        // be set, the run removes it itself, as before.
        (void)set_delete_pending(h, true);
        fd = descriptor_for(h);
        if (fd < 0) {
            (void)DeleteFileW(name.data());
            return windows_error(ERROR_TOO_MANY_OPEN_FILES);
        }
        return {};
    }
    return windows_error(ERROR_FILE_EXISTS);
}

cause keep(int fd) {
    return set_delete_pending(handle_of(fd), false) ? cause{} : windows_error(GetLastError());
}

cause set_mode(int, unsigned) { return {}; }

cause set_owner(int, unsigned, unsigned) { return {}; }

cause open_existing(const char* path, bool read, int& fd) {
    HANDLE h = CreateFileW(widen(path).data(), GENERIC_WRITE | (read ? GENERIC_READ : 0),
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return failure();
    fd = descriptor_for(h);
    return fd < 0 ? windows_error(ERROR_TOO_MANY_OPEN_FILES) : cause{};
}

// The mutex's name: the folder's volume and file index, or, for a folder that cannot be
// opened, its full name upper-cased as Windows compares names.
bool turn_name(const char* path, char (&name)[64]) {
    path_text folder;
    folder_of(path, folder);
    name_look look = look_at(folder.c_str());
    if (look.exists && look.error == ERROR_SUCCESS && look.type == FILE_TYPE_DISK) {
        std::snprintf(name, sizeof name, "Local\\costgen-turn-%08lx-%08lx%08lx",
                      look.info.dwVolumeSerialNumber, look.info.nFileIndexHigh,
                      look.info.nFileIndexLow);
        return true;
    }
    wide_text full{};
    DWORD n = GetFullPathNameW(widen(folder.c_str()).data(), static_cast<DWORD>(full.size()),
                               full.data(), nullptr);
    if (n == 0 || n >= full.size()) return false;
    unsigned long long hash = 14695981039346656037ULL; // FNV-1a, over each unit's two bytes
    for (DWORD i = 0; i < n; ++i) {
        wchar_t c = full[i] == L'/' ? L'\\' : full[i];
        if (c < 128) c = static_cast<wchar_t>(to_upper(static_cast<char>(c)));
        hash = (hash ^ (c & 0xFFu)) * 1099511628211ULL;
        hash = (hash ^ (c >> 8)) * 1099511628211ULL;
    }
    std::snprintf(name, sizeof name, "Local\\costgen-turn-%016llx", hash);
    return true;
}

// No mutex to be had is taken for no locks: the move is whole by itself.
cause take_turn(const char* path, int, bool wait, file_turn& turn) {
    char name[64];
    HANDLE mutex = turn_name(path, name) ? CreateMutexA(nullptr, FALSE, name) : nullptr;
    if (!mutex) return {reason::system, fault::no_locks, static_cast<int>(ERROR_NOT_SUPPORTED)};
    DWORD r = WaitForSingleObject(mutex, wait ? INFINITE : 0);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) { // an abandoned turn is ours now
        turn = reinterpret_cast<file_turn>(mutex);
        return {};
    }
    (void)CloseHandle(mutex);
    if (r == WAIT_TIMEOUT) return {reason::system, fault::busy, static_cast<int>(WAIT_TIMEOUT)};
    return {reason::system, fault::no_locks, static_cast<int>(GetLastError())};
}

void give_turn(file_turn turn) {
    if (!turn) return;
    auto mutex = reinterpret_cast<HANDLE>(turn);
    (void)ReleaseMutex(mutex);
    (void)CloseHandle(mutex);
}

OVERLAPPED at_offset(long long at) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(static_cast<unsigned long long>(at));
    where.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(at) >> 32);
    return where;
}

cause read_at(int fd, char* into, std::size_t size, long long at, std::size_t& got) {
    DWORD n = 0;
    OVERLAPPED where = at_offset(at);
    auto asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    got = 0;
    if (!ReadFile(handle_of(fd), into, asked, &n, &where))
        return GetLastError() == ERROR_HANDLE_EOF ? cause{} : failure();
    got = n;
    return {};
}

cause write_at(int fd, std::string_view bytes, long long at, std::size_t& written) {
    return write_all(fd, bytes, at, &written) ? cause{} : last_failure();
}

cause truncate_to(int fd, long long size) {
    HANDLE h = handle_of(fd);
    LARGE_INTEGER end{};
    end.QuadPart = size;
    return done_if(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
}

cause reserve(int, long long, bool& grown) {
    grown = false;
    return {reason::system, fault::unsupported, static_cast<int>(ERROR_NOT_SUPPORTED)};
}

cause sync(int fd) { return done_if(FlushFileBuffers(handle_of(fd))); }

void sync_folder(const char*) {} // the move is written through

// A file held open by another program for a moment (another run looking at the name, a virus
// scanner) cannot be moved over meanwhile: the move is tried again for a while.
cause move(const char* from, const char* to, bool replace) {
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    wide_text wide_from = widen(from), wide_to = widen(to);
    for (int tries = 0;; ++tries) {
        if (MoveFileExW(wide_from.data(), wide_to.data(), flags)) return {};
        DWORD error = GetLastError();
        bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!replace || !held || tries == 200) return windows_error(error);
        Sleep(10);
    }
}

cause make_link(const char*, const char*) {
    return {reason::system, fault::unsupported, static_cast<int>(ERROR_NOT_SUPPORTED)};
}

cause remove(const char* path) { return done_if(DeleteFileW(widen(path).data())); }

void close_file(int fd) { close_descriptor(fd); }

long long size_limit() { return -1; }

void pause() { Sleep(50); }

cause cause_of(fault kind) {
    switch (kind) {
    case fault::not_found: return windows_error(ERROR_FILE_NOT_FOUND);
    case fault::exists: return windows_error(ERROR_FILE_EXISTS);
    case fault::too_long: return windows_error(ERROR_FILENAME_EXCED_RANGE);
    case fault::link_loop: return windows_error(ERROR_CANT_RESOLVE_FILENAME);
    default: return windows_error(ERROR_GEN_FAILURE);
    }
}

constexpr file_ops windows_ops = {
    .look = look,
    .look_open = look_open,
    .look_folder = look_folder,
    .follow_link = follow_link,
    .may_write = may_write,
    .user = user,
    .new_file_mode = new_file_mode,
    .name_max = name_max,
    .name_start = name_start,
    .create_new = create_new,
    .keep = keep,
    .set_mode = set_mode,
    .set_owner = set_owner,
    .open_existing = open_existing,
    .take_turn = take_turn,
    .give_turn = give_turn,
    .read_at = read_at,
    .write_at = write_at,
    .truncate = truncate_to,
    .reserve = reserve,
    .sync = sync,
    .sync_folder = sync_folder,
    .move = move,
    .link = make_link,
    .remove = remove,
    .close = close_file,
    .size_limit = size_limit,
    .pause = pause,
    .cause_of = cause_of,
};

} // namespace

const file_ops& system_file_ops() { return windows_ops; }

} // namespace costgen
