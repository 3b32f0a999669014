// The real console over POSIX: the controlling terminal in raw mode, or standard input as a
// keystroke source.
#include "common/process.hpp"
#include "console/internal.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace costgen {

namespace {

int key_fd = 0;    // where keys come from
int screen_fd = 2; // where prompts and fields go
termios saved_mode{};
bool raw = false;

unsigned char read_buffer[256];
std::size_t buffered = 0;
std::size_t next = 0;

void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // a console that cannot be written to: the answers still count
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void screen_write(std::string_view bytes) { write_all(screen_fd, bytes); }

int read_byte(int timeout_ms) {
    if (next < buffered) return read_buffer[next++];
    for (;;) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(key_fd, &ready);
        timespec wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        int r = pselect(key_fd + 1, &ready, nullptr, nullptr, timeout_ms < 0 ? nullptr : &wait,
                        signal_wait_mask());
        if (r < 0 && errno == EINTR) {
            service_signals();
            continue;
        }
        if (r < 0) return read_ended;
        if (r == 0) return read_timed_out;
        ssize_t n = read(key_fd, read_buffer, sizeof read_buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return read_ended; // end of file, hang-up or read error
        buffered = static_cast<std::size_t>(n);
        next = 1;
        return read_buffer[0];
    }
}

void enter_raw_mode() {
    termios mode = saved_mode;
    // Ctrl-C, Ctrl-Z, Ctrl-S and Ctrl-Q arrive as keys; CR stays CR.
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    // TCSANOW, not TCSAFLUSH: keys typed ahead of their prompt must stay.
    raw = tcsetattr(key_fd, TCSANOW, &mode) == 0;
}

void leave_raw_mode() {
    if (!raw) return;
    tcsetattr(key_fd, TCSADRAIN, &saved_mode);
    raw = false;
}

void resume_terminal() {
    enter_raw_mode();
    redraw_field();
}

} // namespace

void open_console() {
    std::setvbuf(stdout, nullptr, isatty(STDOUT_FILENO) ? _IONBF : _IOFBF, BUFSIZ);
    install_signal_handlers();

    int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    bool keys_from_terminal = isatty(STDIN_FILENO) != 0;
    if (keys_from_terminal) {
        key_fd = tty >= 0 ? tty : STDIN_FILENO;
        screen_fd = tty >= 0 ? tty : STDERR_FILENO;
    } else {
        key_fd = STDIN_FILENO;
        screen_fd = tty >= 0 ? tty : STDERR_FILENO;
    }

    if (keys_from_terminal && tcgetattr(key_fd, &saved_mode) == 0) {
        set_terminal_hooks({leave_raw_mode, resume_terminal});
        std::atexit(leave_raw_mode);
        enter_raw_mode();
    }

    console_backend backend;
    backend.read_byte = read_byte;
    backend.write = screen_write;
    backend.transcript = !keys_from_terminal;
    set_console_backend(backend);
}

} // namespace costgen
