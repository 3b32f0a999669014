// The real console over POSIX: the controlling terminal in raw mode, or standard input as a
// keystroke source; and, while the dialogue holds the terminal, the whole route of a stop, a
// continue or a resize, from the recorded signal to the redrawn field (act_on_signals).
//
// The key wait lets those signals in: where the system has ppoll, they stay blocked but inside
// it, so that each is taken in one step with the wait (Linux, the BSDs); elsewhere (macOS,
// whose pselect is not atomic) their handler writes a byte into a pipe the wait watches too,
// and the wait is select's: Darwin's poll does not support devices (poll(2), BUGS) and says
// POLLNVAL at once for a terminal.
// select's sets past FD_SETSIZE, on macOS.
#define _DARWIN_UNLIMITED_SELECT 1

#include "platform/terminal.hpp"
#include "platform/io.hpp"
#include "platform/process.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace costgen {

namespace {

// Stops, continues and resizes are deferred while the dialogue holds the terminal: the terminal
// is in raw mode then and the screen shows a field, so a stop must give the terminal back first
// and a continue must take it again and redraw. Outside any handler: the signals are blocked
// and let through only inside the key wait (or, without ppoll, wake it), recorded by their
// handler, and acted on before the next wait (act_on_signals). When the dialogue ends, they get
// back what they had at start, and a stop is the kernel's own.
constexpr int deferred_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};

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

    bool deferring = false; // from open_terminal to close_terminal
    sigset_t deferred;      // taken only in the key wait
    sigset_t wait_mask;     // the mask the key wait runs with: the deferred ones let through
    int wake[2] = {-1, -1}; // without ppoll: the pipe a deferred signal wakes the wait with
    terminal_redraw redraw;
    struct sigaction before[std::size(deferred_signals)] = {}; // given back at the end
    // What the recording handler saw.
    volatile std::sig_atomic_t stopped = 0;
    volatile std::sig_atomic_t continued = 0;
    volatile std::sig_atomic_t resized = 0;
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

extern "C" void record_signal(int sig) {
    if (sig == SIGTSTP)
        term.stopped = 1;
    else if (sig == SIGCONT)
        term.continued = 1;
    else
        term.resized = 1;
#if !COSTGEN_HAVE_PPOLL
    int saved = errno;
    (void)!write(term.wake[1], "", 1); // a full pipe has woken the wait already
    errno = saved;
#endif
}

// Without ppoll the deferred signals are never blocked: their handler only records them and
// wakes the wait, which acts on them.
#if COSTGEN_HAVE_PPOLL
void block_deferred(int how) { (void)sigprocmask(how, &term.deferred, nullptr); }
#else
void block_deferred(int) {}

bool open_wake_pipe() {
    if (term.wake[0] >= 0) return true;
    if (pipe(term.wake) != 0) return false;
    for (int fd : term.wake) {
        (void)fcntl(fd, F_SETFD, FD_CLOEXEC);
        (void)fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    return true;
}
#endif

// The recording handler for `sig`, or its default action; what it had goes to `before`.
void set_recording(int sig, bool recording, struct sigaction* before = nullptr) {
    struct sigaction action {};
    action.sa_handler = recording ? record_signal : SIG_DFL;
    action.sa_mask = term.deferred;
    (void)sigaction(sig, &action, before);
}

void defer_signals() {
    sigemptyset(&term.deferred);
    for (int sig : deferred_signals)
        sigaddset(&term.deferred, sig);
    for (std::size_t i = 0; i < std::size(deferred_signals); ++i) {
        int sig = deferred_signals[i];
        set_recording(sig, true, &term.before[i]);
        // A stop that a shell without job control keeps from its children stays ignored;
        // ignoring a continue or a resize changes nothing, so those are recorded anyway.
        if (sig == SIGTSTP && term.before[i].sa_handler == SIG_IGN) {
            (void)sigaction(sig, &term.before[i], nullptr);
            sigdelset(&term.deferred, sig);
        }
    }
#if COSTGEN_HAVE_PPOLL
    (void)sigprocmask(SIG_BLOCK, &term.deferred, &term.wait_mask);
    for (int sig : deferred_signals)
        if (sigismember(&term.deferred, sig) == 1) sigdelset(&term.wait_mask, sig);
#else
    (void)open_wake_pipe(); // without it, a signal is acted on at the next key
#endif
    term.deferring = true;
}

void give_signals_back() {
    if (!term.deferring) return;
    for (std::size_t i = 0; i < std::size(deferred_signals); ++i)
        (void)sigaction(deferred_signals[i], &term.before[i], nullptr);
    term.deferring = false;
    term.stopped = 0;
    term.continued = 0;
    term.resized = 0;
    // One that came since the last wait now takes its own (default) action.
    block_deferred(SIG_UNBLOCK);
}

// Lets deferred signals that arrived while blocked run their recording handler now; the mask
// is only changed when one is pending.
void take_in_pending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    bool any = false;
    for (int sig : deferred_signals)
        any = any || (sigismember(&pending, sig) == 1 && sigismember(&term.deferred, sig) == 1);
    if (!any) return;
    block_deferred(SIG_UNBLOCK);
    block_deferred(SIG_BLOCK);
}

// The whole route of a deferred signal, taken before every key wait. A stop gives the terminal
// back to the shell as it was (and what standard output holds), stops, and once continued
// takes the terminal again and shows the question or the field afresh, since the shell used
// the screen meanwhile. A continue without our own stop (kill -STOP, kill -CONT) takes the
// terminal again and redraws in place; a resize redraws at the new width.
void act_on_signals() {
    if (!term.deferring) return;
    take_in_pending();
    bool released = false;
    while (term.stopped) {
        term.stopped = 0;
        leave_raw_mode();
        (void)std::fflush(stdout);
        set_recording(SIGTSTP, false);
        sigset_t tstp;
        sigemptyset(&tstp);
        sigaddset(&tstp, SIGTSTP);
        (void)sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
        (void)raise(SIGTSTP); // stops here until SIGCONT
#if COSTGEN_HAVE_PPOLL
        (void)sigprocmask(SIG_BLOCK, &tstp, nullptr);
#endif
        set_recording(SIGTSTP, true);
        released = true;
        take_in_pending(); // the continue, and whatever else came meanwhile
    }
    if (released || term.continued) {
        term.continued = 0;
        term.resized = 0; // drawn at the size of the moment anyway
        if (term.owns_terminal) {
            enter_raw_mode();
            if (term.redraw.continued) term.redraw.continued(released);
        }
    }
    if (term.resized) {
        term.resized = 0;
        if (term.redraw.resized) term.redraw.resized();
    }
}

// The terminal's suspend key, which raw mode keeps from sending SIGTSTP: it stops the whole job
// as the terminal would (so that a shell that waits on a wrapper such as make or sh -c gets the
// terminal back), and our own share of it is acted on at once. False where stops were ignored
// at start (a shell without job control): then it is an ordinary key.
bool stop_by_key() {
    if (!term.deferring || sigismember(&term.deferred, SIGTSTP) != 1) return false;
    pid_t job = tcgetpgrp(term.keys.fd);
    if (job <= 0 || kill(-job, SIGTSTP) != 0) term.stopped = 1;
    act_on_signals();
    return true;
}

#if !COSTGEN_HAVE_PPOLL
// What select watches: the descriptors' bits, one fd_set after another, so that a terminal
// opened above FD_SETSIZE is watched too (macOS takes such a set where
// _DARWIN_UNLIMITED_SELECT is defined, and the other systems as they are).
fd_set waited[64];
static_assert(sizeof(fd_set) * 8 == FD_SETSIZE, "fd_sets follow one another as bits");

void watch(int fd) { FD_SET(fd % FD_SETSIZE, &waited[fd / FD_SETSIZE]); }
bool watched(int fd) { return FD_ISSET(fd % FD_SETSIZE, &waited[fd / FD_SETSIZE]); }
#endif

// Waits for keys and reads what has come into the used-up buffer: 0, or read_timed_out or
// read_ended.
int wait_for_keys(int timeout_ms) {
    for (;;) {
        // A signal that came while keys were waiting is acted on first: the wait below
        // prefers a ready descriptor to a pending signal.
        act_on_signals();
#if COSTGEN_HAVE_PPOLL
        pollfd ready{term.keys.fd, POLLIN, 0};
        timespec wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000000L};
        int r = ppoll(&ready, 1, timeout_ms < 0 ? nullptr : &wait,
                      term.deferring ? &term.wait_mask : nullptr);
#else
        int wake = term.deferring ? term.wake[0] : -1;
        int nfds = std::max(term.keys.fd, wake) + 1;
        if (nfds > static_cast<int>(std::size(waited) * FD_SETSIZE)) return read_ended;
        for (std::size_t i = 0; i * FD_SETSIZE < static_cast<std::size_t>(nfds); ++i)
            FD_ZERO(&waited[i]);
        watch(term.keys.fd);
        if (wake >= 0) watch(wake);
        timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
        int r = select(nfds, waited, nullptr, nullptr, timeout_ms < 0 ? nullptr : &wait);
        // A deferred signal: the pipe drained, then the signal acted on.
        if (r > 0 && wake >= 0 && watched(wake)) {
            char drained[16];
            while (read(wake, drained, sizeof drained) > 0) {
            }
            if (!watched(term.keys.fd)) continue;
        }
#endif
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return read_ended;
        if (r == 0) return read_timed_out;
        long n = refill(term.keys);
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
        if (b == term.suspend_key && stop_by_key()) continue; // the field is back, the key gone
        return b;
    }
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

console_backend open_terminal(terminal_redraw redraw) {
    term.redraw = redraw;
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
    if (!term.deferring) defer_signals();

    console_backend backend;
    backend.read_byte = read_byte;
    backend.write = screen_write;
    backend.columns = screen_columns;
    backend.transcript = !keys_from_terminal;
    backend.mirror_questions = !output_is_console(tty >= 0);
    return backend;
}

void close_terminal() {
    leave_raw_mode();
    term.owns_terminal = false; // nothing to give back, resume or redraw any more
    set_release_hook(nullptr);
    give_signals_back();
}

} // namespace costgen
