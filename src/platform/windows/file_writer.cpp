// Files written whole on Windows. A new file and a replaced one are written to a scratch file
// beside the name, flushed to the disk, and moved over the name in one step that is itself
// written through; a character device (NUL, CON) or a pipe is written straight into.
//
// Runs that replace one file take turns: Windows cannot move a file over one that is held open,
// so the turn is a named mutex, the file's full name made into a mutex's name, taken at commit
// and let go once the new file has the name. Windows lets it go too when a run ends any other
// way. The name is looked at again in the turn: what it holds then is what is replaced.
#include "platform/file_writer.hpp"

#include "platform/io.hpp"
#include "platform/process.hpp"
#include "platform/windows/internal.hpp"

#include <cstdio>
#include <cstring>

namespace costgen {

namespace {

file_identity id_of(const file_look& look) { return {look.volume, look.index}; }

hold_result refused(file_writer& out, hold_result r, cause c) {
    out.failure = c;
    return r;
}

// The file is one the writer must never write: `failure` says which.
bool is_protected(file_writer& out, const file_look& look) {
    for (const protected_file& p : out.protected_files) {
        if (p.known && look.type == FILE_TYPE_DISK && p.id == id_of(look)) {
            out.failure = {p.why, 0};
            return true;
        }
    }
    return false;
}

// What the name holds now, as a replacement must find it: nothing, or a regular file that may
// be replaced. A folder, a read-only file and one another program holds open without letting
// it be deleted are refused with their reason.
hold_result may_replace(file_writer& out, const file_look& look) {
    if (!look.exists) return hold_result::held;
    if (look.error != ERROR_SUCCESS)
        return refused(out, hold_result::cannot_open, windows_error(look.error));
    if (is_protected(out, look)) return hold_result::protected_file;
    if (look.attributes & FILE_ATTRIBUTE_DIRECTORY)
        return refused(out, hold_result::cannot_open, {reason::is_folder, 0});
    if (look.attributes & FILE_ATTRIBUTE_READONLY)
        return refused(out, hold_result::cannot_open, windows_error(ERROR_ACCESS_DENIED));
    HANDLE h = CreateFileA(out.final_path.c_str(), DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return refused(out, hold_result::cannot_open, windows_error());
    (void)CloseHandle(h);
    return hold_result::held;
}

// Six characters that no other run is likely to pick at the same moment.
void scratch_suffix(char (&suffix)[7], unsigned attempt) {
    static unsigned long long state = 0;
    if (state == 0)
        state = GetTickCount64() ^ (static_cast<unsigned long long>(GetCurrentProcessId()) << 20);
    state = state * 6364136223846793005ULL + 1442695040888963407ULL + attempt;
    constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long bits = state >> 16;
    for (char& c : std::span<char>(suffix, 6)) {
        c = letters[bits % 36];
        bits /= 36;
    }
    suffix[6] = '\0';
}

// Creates a scratch file beside the final name (its name, a dot and six characters), recorded
// so that a run that ends early removes it; it may be deleted while open for that.
bool open_beside(file_writer& out, cause& why) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        char suffix[7];
        scratch_suffix(suffix, attempt);
        char scratch[path_text::capacity() + 8];
        int n = std::snprintf(scratch, sizeof scratch, "%s.%s", out.final_path.c_str(), suffix);
        if (n < 0 || static_cast<std::size_t>(n) > path_text::capacity()) {
            why = windows_error(ERROR_FILENAME_EXCED_RANGE);
            return false;
        }
        signal_guard guard; // created and recorded in one step, or not at all
        HANDLE h = CreateFileA(scratch, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            why = windows_error();
            return false;
        }
        out.fd = descriptor_for(h);
        if (out.fd < 0) {
            (void)DeleteFileA(scratch);
            why = windows_error(ERROR_TOO_MANY_OPEN_FILES);
            return false;
        }
        set_scratch_file(scratch);
        out.scratch_path.assign(scratch);
        return true;
    }
    why = windows_error(ERROR_FILE_EXISTS);
    return false;
}

// A character device or a pipe, written straight into.
hold_result open_stream(file_writer& out) {
    HANDLE h = CreateFileA(out.final_path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return refused(out, hold_result::cannot_open, windows_error());
    out.fd = descriptor_for(h);
    if (out.fd < 0)
        return refused(out, hold_result::cannot_open, windows_error(ERROR_TOO_MANY_OPEN_FILES));
    out.route = write_route::stream;
    return hold_result::held;
}

bool has_scratch_file(const file_writer& out) {
    return out.route == write_route::create || out.route == write_route::replace;
}

// Taken in turn, waiting for another run's when it has it (said first). Null when none could
// be had: the run goes on without taking turns, since the move is whole by itself.
HANDLE take_turn(file_writer& out) {
    HANDLE turn = turn_of(out.final_path.c_str());
    if (!turn) return nullptr;
    DWORD r = WaitForSingleObject(turn, 0);
    if (r == WAIT_TIMEOUT) {
        say_waiting_once(out, wait_for::lock);
        r = WaitForSingleObject(turn, INFINITE);
    }
    if (r != WAIT_OBJECT_0 && r != WAIT_ABANDONED) { // an abandoned turn is ours now
        (void)CloseHandle(turn);
        return nullptr;
    }
    return turn;
}

void give_turn_back(HANDLE turn) {
    if (!turn) return;
    (void)ReleaseMutex(turn);
    (void)CloseHandle(turn);
}

// Flushes and closes the scratch file, then gives it the name: over what the name holds
// (`replace`), or only where nothing has the name.
bool move_into_place(file_writer& out, bool replace) {
    std::string_view bytes(out.bytes.data(), out.used);
    HANDLE h = handle_of(out.fd);
    bool ok = !out.failed;
    if (ok && !write_all(out.fd, bytes)) {
        ok = false;
        out.failure = windows_error(static_cast<DWORD>(errno));
    } else if (ok && !FlushFileBuffers(h)) {
        ok = false;
        out.failure = windows_error();
    }
    close_descriptor(out.fd);
    out.fd = -1;
    DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (ok && !MoveFileExA(out.scratch_path.c_str(), out.final_path.c_str(), flags)) {
        ok = false;
        out.failure = windows_error();
    }
    if (!ok) (void)DeleteFileA(out.scratch_path.c_str());
    clear_scratch_file();
    return ok;
}

} // namespace

HANDLE turn_of(const char* path) {
    char full[path_text::capacity() + 1];
    DWORD n = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return nullptr;
    unsigned long long hash = 14695981039346656037ULL; // FNV-1a
    for (DWORD i = 0; i < n; ++i) {
        char c = full[i] == '/' ? '\\' : to_upper(full[i]);
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char name[64];
    std::snprintf(name, sizeof name, "Local\\costgen-%016llx", hash);
    return CreateMutexA(nullptr, FALSE, name);
}

file_writer::~file_writer() { roll_back(*this); }

hold_result hold_file(file_writer& out, const char* path, hold_mode mode) {
    roll_back(out);
    start_holding(out, path);
    out.final_path.assign(path);
    if (out.name.size() != std::strlen(path))
        return refused(out, hold_result::cannot_open, windows_error(ERROR_FILENAME_EXCED_RANGE));
    if (path[0] == '\0')
        return refused(out, hold_result::cannot_open, windows_error(ERROR_FILE_NOT_FOUND));
    file_look look = look_at(path);
    out.route = mode == hold_mode::create ? write_route::create : write_route::replace;
    if (mode == hold_mode::create && look.exists)
        return refused(out, hold_result::cannot_open, windows_error(ERROR_FILE_EXISTS));
    if (look.exists && look.error == ERROR_SUCCESS && look.type != FILE_TYPE_DISK)
        return open_stream(out); // never a data file, which must be a disk file
    if (hold_result r = may_replace(out, look); r != hold_result::held) return r;
    if (cause why; !open_beside(out, why)) return refused(out, hold_result::cannot_open, why);
    return hold_result::held;
}

void protect_file(file_writer& out, std::size_t slot, const char* path, reason why) {
    file_look look = look_at(path);
    protected_file& p = out.protected_files[slot];
    p.known = look.exists && look.type == FILE_TYPE_DISK;
    p.id = id_of(look);
    p.why = why;
}

commit_result commit_file(file_writer& out) {
    if (out.fd < 0) return commit_result::failed;
    if (out.too_large) {
        roll_back(out);
        out.failure = {reason::new_file_too_large, 0};
        return commit_result::too_large;
    }
    if (out.route == write_route::stream) {
        bool ok = !out.failed && write_all(out.fd, std::string_view(out.bytes.data(), out.used));
        if (!ok && !out.failed) out.failure = windows_error(static_cast<DWORD>(errno));
        close_descriptor(out.fd);
        out.fd = -1;
        return ok ? commit_result::written : commit_result::failed;
    }
    if (out.route == write_route::create)
        return move_into_place(out, false) ? commit_result::written : commit_result::failed;
    // In the turn, what the name holds now is what is replaced, refused as a fresh run would
    // refuse it.
    HANDLE turn = take_turn(out);
    file_look now = look_at(out.final_path.c_str());
    hold_result r = now.exists && now.error == ERROR_SUCCESS && now.type != FILE_TYPE_DISK
                        ? refused(out, hold_result::cannot_open, windows_error(ERROR_ACCESS_DENIED))
                        : may_replace(out, now);
    commit_result result = commit_result::not_held;
    if (r != hold_result::held) {
        roll_back(out);
        out.refusal = r;
    } else {
        result = move_into_place(out, true) ? commit_result::written : commit_result::failed;
    }
    give_turn_back(turn);
    return result;
}

void roll_back(file_writer& out) {
    out.awaits_reader = false;
    if (out.fd < 0) return;
    close_descriptor(out.fd);
    out.fd = -1;
    if (has_scratch_file(out)) {
        (void)DeleteFileA(out.scratch_path.c_str());
        clear_scratch_file();
    }
}

} // namespace costgen
