// The real console over POSIX: the controlling terminal in raw mode, or standard input as a
// keystroke source.
#include "common/process.hpp"
#include "common/read_buffer.hpp"
#include "common/write_all.hpp"
#include "console/internal.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace costgen {

namespace {

struct terminal_state {
    int screen_fd = 2; // where prompts and fields go
    termios saved_mode{};
    // The terminal may be in our mode and must be given back. Set before the mode changes
    // and cleared after it is restored, since a signal handler reads it on the way out.
    volatile std::sig_atomic_t raw = 0;
    bool keys_from_terminal = false;
    bool owns_terminal = false; // in the dialogue, with keys from the terminal
    int suspend_key = -1;       // the terminal's own (stty susp), -1 when it has none
    // Keys read but not yet decoded: one read takes a whole paste at once.
    read_buffer<256> keys;
};
terminal_state term;

void screen_write(std::string_view bytes) {
    // A console that cannot be written to loses the text; the answers still count.
    (void)write_all(term.screen_fd, bytes);
}

int screen_columns() {
    winsize size{};
    if (ioctl(term.screen_fd, TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

// Waits for keys and reads what has come into the used-up buffer: 0, or read_timed_out or
// read_ended.
int wait_for_keys(int timeout_ms) {
    for (;;) {
        // A signal that came while keys were waiting is acted on first: the wait below
        // prefers a ready descriptor to a pending signal.
        act_on_stops();
        pollfd ready{term.keys.fd, POLLIN, 0};
        timespec wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        int r = ppoll(&ready, 1, timeout_ms < 0 ? nullptr : &wait, key_wait_mask());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return read_ended;
        if (r == 0) return read_timed_out;
        ssize_t n = refill(term.keys);
        if (n < 0 && errno == EAGAIN) continue;
        if (n <= 0) { // end of file, hang-up or read error
            // A raw terminal ends only when it hangs up: that ends the run by SIGHUP, also
            // when the signal went to the session leader alone.
            if (term.keys_from_terminal) end_by_hangup();
            return read_ended;
        }
        return 0;
    }
}

int read_byte(int timeout_ms) {
    for (;;) {
        if (term.keys.used_up()) {
            int r = wait_for_keys(timeout_ms);
            if (r != 0) return r;
        }
        int b = term.keys.take();
        // Raw mode keeps the terminal from sending SIGTSTP, so its suspend key is acted on
        // here, as the terminal would; then the field is back and the key is gone.
        if (b == term.suspend_key && stop_by_key(tcgetpgrp(term.keys.fd))) continue;
        return b;
    }
}

void enter_raw_mode() {
    termios mode = term.saved_mode;
    // Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q arrive as keys; CR stays CR.
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead of their prompt must stay.
    term.raw = 1;
    if (tcsetattr(term.keys.fd, TCSANOW, &mode) != 0) term.raw = 0;
}

// Async-signal-safe: the handlers of the terminating signals call it.
void leave_raw_mode() {
    if (!term.raw) return;
    // Giving the terminal its settings back must not stop a process that a shell has put
    // in the background meanwhile.
    sigset_t ttou, old;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    (void)sigprocmask(SIG_BLOCK, &ttou, &old);
    (void)tcsetattr(term.keys.fd, TCSADRAIN, &term.saved_mode);
    (void)sigprocmask(SIG_SETMASK, &old, nullptr);
    term.raw = 0;
}

// Whether standard output shows on the console itself, so that a question written there is
// already in front of the user.
bool output_is_console(bool console_is_controlling_terminal) {
    if (console_is_controlling_terminal)
        return isatty(STDOUT_FILENO) && tcgetsid(STDOUT_FILENO) == getsid(0);
    struct stat out, screen;
    return fstat(STDOUT_FILENO, &out) == 0 && fstat(term.screen_fd, &screen) == 0 &&
           out.st_dev == screen.st_dev && out.st_ino == screen.st_ino;
}

} // namespace

void open_console() {
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    bool keys_from_terminal = isatty(STDIN_FILENO) != 0;
    term.keys_from_terminal = keys_from_terminal;
    term.keys.fd = keys_from_terminal && tty >= 0 ? tty : STDIN_FILENO;
    term.screen_fd = tty >= 0 ? tty : STDERR_FILENO;

    if (keys_from_terminal && tcgetattr(term.keys.fd, &term.saved_mode) == 0) {
        cc_t susp = term.saved_mode.c_cc[VSUSP];
        if (susp != _POSIX_VDISABLE) term.suspend_key = susp;
        term.owns_terminal = true;
        set_release_hook(leave_raw_mode);
        (void)std::atexit(leave_raw_mode);
        enter_raw_mode();
    }
    defer_stops();

    console_backend backend;
    backend.read_byte = read_byte;
    backend.write = screen_write;
    backend.columns = screen_columns;
    backend.transcript = !keys_from_terminal;
    backend.mirror_questions = !output_is_console(tty >= 0);
    set_console_backend(backend);
}

void release_terminal() { leave_raw_mode(); }

void resume_terminal(bool released) {
    if (!term.owns_terminal) return;
    enter_raw_mode();
    redraw_console(released);
}

void end_dialogue() {
    leave_raw_mode();
    term.owns_terminal = false; // nothing to give back, resume or redraw any more
    set_release_hook(nullptr);
    give_stops_back();
}

} // namespace costgen
