#include "platform/process.hpp"

#include "text/text.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace costgen {

namespace {

// Signals whose default action ends the process: each ends the run at once, from its
// handler. The real-time signals join them at install.
constexpr int terminating_signals[] = {
    SIGTERM,   SIGHUP,    SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// One more than the highest signal number (NSIG where the system names it).
#ifdef NSIG
constexpr int signal_count = NSIG;
#else
constexpr int signal_count = 65;
#endif
// Faults (or the same signals sent with kill): cleaned up after the same way, then the default
// action, a core dump.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// The process's own state: what must go when it ends early, and how signals are handled.
// The handlers read it: the scratch file's name and the release hook are written only with
// the signals kept out (signal_guard), the signal sets before any handler is installed, and
// the flags are each one sig_atomic_t, whole whenever a handler looks.
struct process_state {
    char scratch_file[path_text::capacity() + 1] = {}; // removed if the run ends early
    volatile std::sig_atomic_t has_scratch_file = 0;
    void (*release)() = nullptr; // gives the terminal its settings back
    sigset_t terminating;        // ended at once by their handler
    sigset_t held_by_guard;      // the terminating ones and the crash signals kill can send
    sigset_t before_guard[4];    // the mask each guard gives back, by how deep it nests
    int guards = 0;              // how deep the guards nest now
    bool installed = false;
    // The file status flags of standard output and error, where they were non-blocking at
    // start (-1 where they were not): given back at the end.
    volatile std::sig_atomic_t nonblocking_flags[3] = {-1, -1, -1};
};
process_state proc;

// Room for a handler when the stack itself overflowed.
alignas(16) char crash_stack[64 * 1024];

// Async-signal-safe: unlink and the terminal's release (tcsetattr) only.
void clean_up() {
    if (proc.has_scratch_file) {
        (void)unlink(proc.scratch_file); // nothing more to do if it is gone already
        proc.has_scratch_file = 0;
    }
    if (proc.release) proc.release();
    for (int fd = 1; fd <= 2; ++fd)
        if (proc.nonblocking_flags[fd] != -1) (void)fcntl(fd, F_SETFL, proc.nonblocking_flags[fd]);
}

void set_blocked(int sig, bool blocked) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    (void)sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
}

// Ends the process by `sig` with its default action. Async-signal-safe, so that a handler
// can call it.
[[noreturn]] void die_by(int sig) {
    clean_up();
    struct sigaction deflt {};
    deflt.sa_handler = SIG_DFL;
    (void)sigaction(sig, &deflt, nullptr);
    set_blocked(sig, false);
    (void)raise(sig);
    _exit(128 + sig); // not reached: the default action ends the process
}

extern "C" void on_fatal_signal(int sig) { die_by(sig); }

// Sets the handler unless the parent set the signal to be ignored (SIGINT and SIGQUIT in a
// background job, SIGHUP under nohup): that stays, and the signal leaves `set`. One call in
// the usual case. The handler runs with the terminating signals held back.
void take_over(int sig, void (*handler)(int), sigset_t& set, int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = proc.terminating;
    action.sa_flags = flags;
    struct sigaction before {};
    (void)sigaction(sig, &action, &before);
    if (before.sa_handler == SIG_IGN) {
        (void)sigaction(sig, &before, nullptr);
        sigdelset(&set, sig);
    }
}

// A stack of its own for the crash handlers, so that a stack overflow is cleaned up after
// too; unless one is set already (a sanitizer's).
void set_crash_stack() {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    stack_t ours{};
    ours.ss_sp = crash_stack;
    ours.ss_size = sizeof crash_stack;
    (void)sigaltstack(&ours, nullptr);
}

// So that no file the program opens takes the place of standard input, output or error.
void fill_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            (void)open("/dev/null", O_RDWR); // the lowest free descriptor: this one
}

// An output left non-blocking would lose what does not fit at once (stdio drops it); a
// blocking one waits, and a terminating signal still ends the wait.
// The flags are recorded before they change, so that a signal from the first moment on
// gives them back.
void make_outputs_blocking() {
    for (int fd = 1; fd <= 2; ++fd) {
        int flags = fcntl(fd, F_GETFL);
        if (flags == -1 || !(flags & O_NONBLOCK)) continue;
        proc.nonblocking_flags[fd] = flags;
        (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK); // left as it was, it is given back as is
    }
}

} // namespace

void set_scratch_file(std::string_view path) {
    signal_guard guard;
    assign_text(proc.scratch_file, path);
    proc.has_scratch_file = 1;
}

void clear_scratch_file() { proc.has_scratch_file = 0; }

void set_release_hook(void (*release)()) {
    signal_guard guard;
    proc.release = release;
}

// Each guard gives back the mask it found, as deep as they nest (two at the most today).
signal_guard::signal_guard() {
    int depth = std::min(proc.guards++, static_cast<int>(std::size(proc.before_guard)) - 1);
    (void)sigprocmask(SIG_BLOCK, &proc.held_by_guard, &proc.before_guard[depth]);
}
signal_guard::~signal_guard() {
    int depth = std::min(--proc.guards, static_cast<int>(std::size(proc.before_guard)) - 1);
    (void)sigprocmask(SIG_SETMASK, &proc.before_guard[depth], nullptr);
}

namespace {

void install_signal_handlers() {
    // Every candidate first: the handlers block them all while they run.
    sigemptyset(&proc.terminating);
    for (int sig : terminating_signals)
        sigaddset(&proc.terminating, sig);
#if defined(SIGRTMIN) && defined(SIGRTMAX)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&proc.terminating, sig);
#endif
    sigset_t crashing;
    sigemptyset(&crashing);
    for (int sig : crash_signals)
        sigaddset(&crashing, sig);

    for (int sig = 1; sig < signal_count; ++sig)
        if (sigismember(&proc.terminating, sig) == 1)
            take_over(sig, on_fatal_signal, proc.terminating);
    set_crash_stack();
    for (int sig : crash_signals)
        take_over(sig, on_fatal_signal, crashing, SA_ONSTACK);
    // A crash signal sent with kill waits in a guard as a terminating one does; a real fault
    // of the program's own is not held back by the kernel, and ends it at once.
    proc.held_by_guard = proc.terminating;
    for (int sig : crash_signals)
        sigaddset(&proc.held_by_guard, sig);
    // A reader of standard output that goes away costs the messages, not the run; a file
    // grown past the size limit is a write error to report, not a reason to die with a
    // half-written file.
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    proc.installed = true;
}

} // namespace

void start_process() {
    fill_standard_descriptors();
    install_signal_handlers(); // first: from here on a signal cleans up, whatever comes next
    make_outputs_blocking();
    std::setvbuf(stdout, nullptr, isatty(STDOUT_FILENO) ? _IONBF : _IOFBF, BUFSIZ);
}

void end_by_hangup() {
    if (proc.installed && sigismember(&proc.terminating, SIGHUP) == 1) die_by(SIGHUP);
}

void end_process(exit_status status) {
    (void)std::fflush(stdout); // while its descriptor still blocks; a signal ends even this
    clean_up();                // a handler that runs meanwhile finds nothing left to do twice
    std::exit(status);
}

} // namespace costgen
