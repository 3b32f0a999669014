// The process on Windows. What ends a run from outside is a console event (Ctrl-Break, or
// Ctrl-C outside the dialogue, the console window closed, a logoff or a shutdown), which
// Windows hands to a thread of its own: that thread waits for a guarded step to end, removes
// the scratch file, gives the console back and ends the process at once, as Windows ends a
// program that does not handle the event. A crash cleans up the same way first.
#include "platform/process.hpp"

#include "platform/files.hpp"
#include "platform/windows/internal.hpp"
#include "text/text.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>

namespace costgen {

namespace {

// What Windows gives a console program that Ctrl-C, Ctrl-Break or a closed window ends.
constexpr UINT ended_by_console = 0xC000013A; // STATUS_CONTROL_C_EXIT

struct process_state {
    wide_text scratch_file{}; // removed if the run ends early (named as Windows names it, so
                              // that nothing is converted while the run ends)
    bool has_scratch_file = false;
    void (*release)() = nullptr; // gives the console its modes and code page back
    // Held by each guarded step and by the event thread while it ends the run: the thread
    // waits for the step. It may be entered again by its owner, so guards nest.
    CRITICAL_SECTION guard;
    bool started = false;
};
process_state proc;

// The scratch file was opened to be deleted while open, so it goes at once, or when the
// process's handle goes with the process.
void clean_up() {
    if (proc.has_scratch_file) {
        (void)DeleteFileW(proc.scratch_file.data());
        proc.has_scratch_file = false;
    }
    if (proc.release) proc.release();
}

// Nothing is flushed, as on the other systems' signals: whatever the program was blocked in,
// it ends here.
[[noreturn]] void end_now(UINT status) {
    EnterCriticalSection(&proc.guard);
    clean_up();
    (void)TerminateProcess(GetCurrentProcess(), status);
    ExitProcess(status); // not reached
}

BOOL WINAPI on_console_event(DWORD) { end_now(ended_by_console); }

LONG WINAPI on_crash(EXCEPTION_POINTERS*) {
    clean_up(); // no guard: the crash may be inside one
    return EXCEPTION_CONTINUE_SEARCH;
}

extern "C" void on_abort(int) {
    clean_up();
    _exit(3); // what abort itself exits with
}

// Windows' own words for its error numbers, in code page 437 as all the program says (a letter
// 437 has not as the nearest one it has), without the line end they come with.
std::string_view windows_words(int error) {
    static char words[512];
    wchar_t wide[512];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(error), 0, wide, 512, nullptr);
    while (n > 0 && (wide[n - 1] == L'\n' || wide[n - 1] == L'\r' || wide[n - 1] == L' '))
        --n;
    int length = n == 0 ? 0
                        : WideCharToMultiByte(dorvantix_code_page, 0, wide, static_cast<int>(n),
                                              words, sizeof words, nullptr, nullptr);
    if (length <= 0) length = std::snprintf(words, sizeof words, "Error %d", error);
    return std::string_view(words, static_cast<std::size_t>(length));
}

} // namespace

void set_scratch_file(std::string_view path) {
    signal_guard guard;
    path_text name;
    name.assign(path);
    proc.scratch_file = widen(name.c_str());
    proc.has_scratch_file = true;
}

void clear_scratch_file() {
    signal_guard guard;
    proc.has_scratch_file = false;
}

void set_release_hook(void (*release)()) {
    signal_guard guard;
    proc.release = release;
}

signal_guard::signal_guard() {
    if (proc.started) EnterCriticalSection(&proc.guard);
}
signal_guard::~signal_guard() {
    if (proc.started) LeaveCriticalSection(&proc.guard);
}

void start_process() {
    InitializeCriticalSection(&proc.guard);
    proc.started = true;
    (void)SetConsoleCtrlHandler(on_console_event, TRUE);
    (void)SetUnhandledExceptionFilter(on_crash);
    (void)std::signal(SIGABRT, on_abort);
    // No dialog box for a crash or a missing disk: a console program just ends.
    (void)SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    // Nothing has a name where a new file could take it.
    set_system_questions(
        {windows_words, [](const char* name) { return !taken_for_new_file(name); }});
    // Standard output redirected keeps the C runtime's text mode: each line ends in CR LF, as
    // Windows text has it. On the console it is written as bytes, which the console shows in
    // its code page and whose LF starts a line (a C runtime may otherwise take them for text
    // of its own locale). Keys come in as bytes, never cut short by a Ctrl-Z.
    (void)_setmode(0, _O_BINARY);
    bool console = is_console(GetStdHandle(STD_OUTPUT_HANDLE));
    if (console) (void)_setmode(1, _O_BINARY);
    std::setvbuf(stdout, nullptr, console ? _IONBF : _IOFBF, BUFSIZ);
}

void end_by_hangup() {} // a console does not hang up: its input just ends

// Started by a double-click, the run has a console window of its own, which closes with it:
// what it said stays in front of the user until a key is pressed. From cmd, PowerShell or a
// script, another program shares the console, and the run ends at once; under Wine the console
// is the terminal Wine was started in, which stays.
void wait_if_the_window_closes() {
    DWORD processes[2];
    if (GetConsoleProcessList(processes, 2) != 1) return;
    if (GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version")) return;
    HANDLE keys =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (keys != INVALID_HANDLE_VALUE && screen != INVALID_HANDLE_VALUE) {
        constexpr char said[] = "\r\nPress a key to close this window . . .";
        DWORD n = 0;
        (void)WriteConsoleA(screen, said, sizeof said - 1, &n, nullptr);
        (void)FlushConsoleInputBuffer(keys); // not a key typed before it was asked
        (void)SetConsoleMode(keys, 0);
        for (INPUT_RECORD event; ReadConsoleInputW(keys, &event, 1, &n) && n == 1;)
            if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown) break;
    }
    if (keys != INVALID_HANDLE_VALUE) (void)CloseHandle(keys);
    if (screen != INVALID_HANDLE_VALUE) (void)CloseHandle(screen);
}

void end_process(exit_status status) {
    (void)std::fflush(stdout);
    {
        signal_guard guard; // an event meanwhile finds nothing left to do twice
        clean_up();
    }
    wait_if_the_window_closes();
    std::exit(status);
}

} // namespace costgen
