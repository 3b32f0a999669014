#include "common/process.hpp"

#include "common/text.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace costgen {

namespace {

// The signals the program handles itself: the terminating ones end the run cleanly, a stop
// gives the terminal back and takes it again when continued, a resize redraws the field.
constexpr int handled_signals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

// The process's own state: what must go when it ends early, and how signals are handled.
struct process_state {
    path_text scratch_file; // the file a stage is writing, removed if the run ends early
    terminal_hooks hooks;
    sigset_t handled;   // blocked outside the waits
    sigset_t wait_mask; // the mask a wait runs with: the handled signals let through
    bool installed = false;
};
process_state proc;

// What the handlers record, and all they do; service_signals acts on it outside any handler.
struct signal_record {
    volatile std::sig_atomic_t terminating = 0; // the terminating signal that came, if any
    volatile std::sig_atomic_t stop = 0;
    volatile std::sig_atomic_t continued = 0;
    volatile std::sig_atomic_t resized = 0;
};
signal_record recorded;

extern "C" void record_signal(int sig) {
    if (sig == SIGTSTP)
        recorded.stop = 1;
    else if (sig == SIGCONT)
        recorded.continued = 1;
    else if (sig == SIGWINCH)
        recorded.resized = 1;
    else
        recorded.terminating = sig;
}

void clean_up() {
    if (!proc.scratch_file.empty()) {
        (void)unlink(proc.scratch_file.c_str()); // nothing more to do if it is gone already
        proc.scratch_file.clear();
    }
    if (proc.hooks.release) proc.hooks.release();
    (void)std::fflush(stdout);
}

void set_blocked(int sig, bool blocked) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    (void)sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = proc.handled;
    action.sa_flags = 0; // no SA_RESTART: a wait must return to have the signal acted on
    (void)sigaction(sig, &action, nullptr);
}

// What the parent set to be ignored (SIGINT and SIGQUIT in a background job, SIGHUP under
// nohup, a stop that a shell keeps from its children) stays ignored.
bool ignored_at_start(int sig) {
    if (sig == SIGCONT || sig == SIGWINCH) return false; // ignoring them changes nothing
    struct sigaction current {};
    (void)sigaction(sig, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

// Let signals that arrived while blocked run their (recording) handlers now.
void take_in_pending() {
    (void)sigprocmask(SIG_UNBLOCK, &proc.handled, nullptr);
    (void)sigprocmask(SIG_BLOCK, &proc.handled, nullptr);
}

[[noreturn]] void die_by(int sig) {
    clean_up();
    set_handler(sig, SIG_DFL);
    set_blocked(sig, false);
    (void)raise(sig);
    _exit(128 + sig); // not reached: the default action ends the process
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
}

} // namespace

void set_scratch_file(std::string_view path) { proc.scratch_file.assign(path); }
void clear_scratch_file() { proc.scratch_file.clear(); }
void set_terminal_hooks(terminal_hooks h) { proc.hooks = h; }

void install_signal_handlers() {
    sigemptyset(&proc.handled);
    for (int sig : handled_signals)
        if (!ignored_at_start(sig)) sigaddset(&proc.handled, sig);
    (void)sigprocmask(SIG_BLOCK, &proc.handled, &proc.wait_mask);
    for (int sig : handled_signals) {
        if (!sigismember(&proc.handled, sig)) continue;
        set_handler(sig, record_signal);
        sigdelset(&proc.wait_mask, sig);
    }
    // A file grown past the size limit is a write error to report, not a reason to die
    // with a half-written file.
    (void)std::signal(SIGXFSZ, SIG_IGN);
    proc.installed = true;
}

const sigset_t* signal_wait_mask() { return proc.installed ? &proc.wait_mask : nullptr; }

void service_signals() {
    if (!proc.installed) return;
    take_in_pending();
    // A stop can bring a terminating signal with it (kill %1 sends TERM, then CONT): it is
    // looked at again after every stop, before the terminal is taken back.
    while (recorded.terminating != 0 || recorded.stop) {
        if (recorded.terminating != 0) die_by(recorded.terminating);
        recorded.stop = 0;
        stop_until_continued();
        take_in_pending();
    }
    if (recorded.continued) {
        recorded.continued = 0;
        recorded.resized = 0; // the resume redraws at the size of the moment anyway
        if (proc.hooks.resume) proc.hooks.resume();
    }
    if (recorded.resized) {
        recorded.resized = 0;
        if (proc.hooks.resize) proc.hooks.resize();
    }
}

void end_process(int status) {
    clean_up();
    std::exit(status);
}

} // namespace costgen
