#include "common/process.hpp"

#include "common/text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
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
// Faults (or the same signals sent with kill): cleaned up after the same way, then the default
// action, a core dump.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
// Only recorded, and acted on outside any handler.
constexpr int deferred_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};

// The process's own state: what must go when it ends early, and how signals are handled.
// The handlers read it, so it is written only with the terminating signals kept out.
struct process_state {
    char scratch_file[path_text::capacity() + 1] = {}; // removed if the run ends early
    volatile std::sig_atomic_t has_scratch_file = 0;
    terminal_hooks hooks;
    sigset_t terminating; // ended at once by their handler
    sigset_t deferred;    // blocked outside the waits
    sigset_t wait_mask;   // the mask a wait runs with: the deferred signals let through
    bool installed = false;
    // The file status flags of standard output and error, where they were non-blocking at
    // start (-1 where they were not): given back at the end.
    int nonblocking_flags[3] = {-1, -1, -1};
};
process_state proc;

// What the handlers of the deferred signals record; service_signals acts on it.
struct signal_record {
    volatile std::sig_atomic_t stop = 0;
    volatile std::sig_atomic_t continued = 0;
    volatile std::sig_atomic_t resized = 0;
    bool released = false; // the stop was our own, and the terminal was given back for it
};
signal_record recorded;

// Room for a handler when the stack itself overflowed.
alignas(16) char crash_stack[64 * 1024];

// Async-signal-safe: unlink and the terminal's release (tcsetattr) only.
void clean_up() {
    if (proc.has_scratch_file) {
        (void)unlink(proc.scratch_file); // nothing more to do if it is gone already
        proc.has_scratch_file = 0;
    }
    if (proc.hooks.release) proc.hooks.release();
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

extern "C" void record_signal(int sig) {
    if (sig == SIGTSTP)
        recorded.stop = 1;
    else if (sig == SIGCONT)
        recorded.continued = 1;
    else
        recorded.resized = 1;
}

// Every handler runs with the handled signals held back, and without SA_RESTART: a wait must
// return to have a stop acted on.
struct sigaction handled_by(void (*handler)(int), int flags = 0) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigorset(&action.sa_mask, &proc.deferred, &proc.terminating);
    action.sa_flags = flags;
    return action;
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction action = handled_by(handler);
    (void)sigaction(sig, &action, nullptr);
}

// Sets the handler unless the parent set the signal to be ignored (SIGINT and SIGQUIT in a
// background job, SIGHUP under nohup, a stop that a shell keeps from its children): that
// stays, and the signal leaves `set`. One call in the usual case.
void take_over(int sig, void (*handler)(int), sigset_t& set, int flags = 0) {
    struct sigaction action = handled_by(handler, flags);
    struct sigaction before {};
    (void)sigaction(sig, &action, &before);
    bool ignoring_changes_nothing = sig == SIGCONT || sig == SIGWINCH;
    if (before.sa_handler == SIG_IGN && !ignoring_changes_nothing) {
        (void)sigaction(sig, &before, nullptr);
        sigdelset(&set, sig);
    }
}

// Lets deferred signals that arrived while blocked run their (recording) handlers now; the
// mask is only changed when one is pending.
void take_in_pending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    sigandset(&pending, &pending, &proc.deferred);
    if (sigisemptyset(&pending)) return;
    (void)sigprocmask(SIG_UNBLOCK, &proc.deferred, nullptr);
    (void)sigprocmask(SIG_BLOCK, &proc.deferred, nullptr);
}

void stop_until_continued() {
    if (proc.hooks.release) proc.hooks.release();
    (void)std::fflush(stdout);
    set_handler(SIGTSTP, SIG_DFL);
    set_blocked(SIGTSTP, false);
    (void)raise(SIGTSTP); // stops here until SIGCONT
    set_blocked(SIGTSTP, true);
    set_handler(SIGTSTP, record_signal);
    recorded.continued = 1;
    recorded.released = true;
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

// Descriptors 0 to 2 that the parent left closed are opened on /dev/null.
void fill_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            (void)open("/dev/null", O_RDWR); // the lowest free descriptor: this one
}

// An output left non-blocking would lose what does not fit at once (stdio drops it); a
// blocking one waits, and a terminating signal still ends the wait.
void make_outputs_blocking() {
    for (int fd = 1; fd <= 2; ++fd) {
        int flags = fcntl(fd, F_GETFL);
        if (flags != -1 && (flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
            proc.nonblocking_flags[fd] = flags;
    }
}

} // namespace

void set_scratch_file(std::string_view path) {
    signal_guard guard;
    assign_text(proc.scratch_file, path);
    proc.has_scratch_file = 1;
}

void clear_scratch_file() { proc.has_scratch_file = 0; }

void set_terminal_hooks(terminal_hooks h) {
    signal_guard guard;
    proc.hooks = h;
}

signal_guard::signal_guard() { (void)sigprocmask(SIG_BLOCK, &proc.terminating, &saved_); }
signal_guard::~signal_guard() { (void)sigprocmask(SIG_SETMASK, &saved_, nullptr); }

namespace {

void install_signal_handlers() {
    // Every candidate first: the handlers block them all while they run.
    sigemptyset(&proc.terminating);
    sigemptyset(&proc.deferred);
    for (int sig : terminating_signals)
        sigaddset(&proc.terminating, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&proc.terminating, sig);
    for (int sig : deferred_signals)
        sigaddset(&proc.deferred, sig);
    sigset_t crashing = {};

    for (int sig : deferred_signals)
        take_over(sig, record_signal, proc.deferred);
    for (int sig = 1; sig < NSIG; ++sig)
        if (sigismember(&proc.terminating, sig) == 1)
            take_over(sig, on_fatal_signal, proc.terminating);
    set_crash_stack();
    for (int sig : crash_signals)
        take_over(sig, on_fatal_signal, crashing, SA_ONSTACK);
    // The deferred signals wait outside the waits (one that came meanwhile is recorded).
    (void)sigprocmask(SIG_BLOCK, &proc.deferred, &proc.wait_mask);
    for (int sig : deferred_signals)
        if (sigismember(&proc.deferred, sig) == 1) sigdelset(&proc.wait_mask, sig);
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
    make_outputs_blocking();
    std::setvbuf(stdout, nullptr, isatty(STDOUT_FILENO) ? _IONBF : _IOFBF, BUFSIZ);
    install_signal_handlers();
}

const sigset_t* signal_wait_mask() { return proc.installed ? &proc.wait_mask : nullptr; }

void service_signals() {
    if (!proc.installed) return;
    take_in_pending();
    while (recorded.stop) {
        recorded.stop = 0;
        stop_until_continued();
        take_in_pending();
    }
    if (recorded.continued) {
        bool released = recorded.released;
        recorded.continued = 0;
        recorded.released = false;
        recorded.resized = 0; // the resume redraws at the size of the moment anyway
        if (proc.hooks.resume) proc.hooks.resume(released);
    }
    if (recorded.resized) {
        recorded.resized = 0;
        if (proc.hooks.resize) proc.hooks.resize();
    }
}

bool stop_by_key() {
    if (!proc.installed || sigismember(&proc.deferred, SIGTSTP) != 1) return false;
    recorded.stop = 1;
    service_signals();
    return true;
}

void pause_for(int ms) {
    service_signals();
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    (void)ppoll(nullptr, 0, &wait, signal_wait_mask());
    service_signals();
}

void end_by_hangup() {
    if (proc.installed && sigismember(&proc.terminating, SIGHUP) == 1) die_by(SIGHUP);
}

void end_process(exit_status status) {
    service_signals();
    (void)std::fflush(stdout); // while its descriptor still blocks; a signal ends even this
    clean_up();                // a handler that runs meanwhile finds nothing left to do twice
    std::exit(status);
}

} // namespace costgen
