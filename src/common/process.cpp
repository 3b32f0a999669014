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

struct process_state {
    fixed_text<4096> scratch_file; // as long as any path the stages make
    terminal_hooks hooks;
    sigset_t handled;   // blocked outside the waits
    sigset_t wait_mask; // the mask a wait runs with: the handled signals let through
    bool installed = false;
};
process_state proc;

// What the handlers record; acted on in service_signals, outside any handler.
volatile std::sig_atomic_t terminating_signal = 0;
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t continued = 0;
volatile std::sig_atomic_t resized = 0;

extern "C" void record_signal(int sig) {
    if (sig == SIGTSTP)
        stop_requested = 1;
    else if (sig == SIGCONT)
        continued = 1;
    else if (sig == SIGWINCH)
        resized = 1;
    else
        terminating_signal = sig;
}

void clean_up() {
    if (!proc.scratch_file.empty()) {
        unlink(proc.scratch_file.c_str());
        proc.scratch_file.clear();
    }
    if (proc.hooks.release) proc.hooks.release();
    std::fflush(stdout);
}

void set_blocked(int sig, bool blocked) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    sigprocmask(blocked ? SIG_BLOCK : SIG_UNBLOCK, &one, nullptr);
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_mask = proc.handled;
    action.sa_flags = 0; // no SA_RESTART: a wait must return to have the signal acted on
    sigaction(sig, &action, nullptr);
}

// What the parent set to be ignored (SIGINT and SIGQUIT in a background job, SIGHUP under
// nohup, a stop that a shell keeps from its children) stays ignored.
bool ignored_at_start(int sig) {
    if (sig == SIGCONT || sig == SIGWINCH) return false; // ignoring them changes nothing
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    return current.sa_handler == SIG_IGN;
}

// Let signals that arrived while blocked run their (recording) handlers now.
void take_in_pending() {
    sigprocmask(SIG_UNBLOCK, &proc.handled, nullptr);
    sigprocmask(SIG_BLOCK, &proc.handled, nullptr);
}

[[noreturn]] void die_by(int sig) {
    clean_up();
    set_handler(sig, SIG_DFL);
    set_blocked(sig, false);
    raise(sig);
    _exit(128 + sig); // not reached: the default action ends the process
}

void stop_until_continued() {
    if (proc.hooks.release) proc.hooks.release();
    std::fflush(stdout);
    set_handler(SIGTSTP, SIG_DFL);
    set_blocked(SIGTSTP, false);
    raise(SIGTSTP); // stops here until SIGCONT
    set_blocked(SIGTSTP, true);
    set_handler(SIGTSTP, record_signal);
    continued = 1;
}

} // namespace

void set_scratch_file(std::string_view path) { proc.scratch_file.assign(path); }
void clear_scratch_file() { proc.scratch_file.clear(); }
void set_terminal_hooks(terminal_hooks h) { proc.hooks = h; }

void install_signal_handlers() {
    sigemptyset(&proc.handled);
    for (int sig : handled_signals)
        if (!ignored_at_start(sig)) sigaddset(&proc.handled, sig);
    sigprocmask(SIG_BLOCK, &proc.handled, &proc.wait_mask);
    for (int sig : handled_signals) {
        if (!sigismember(&proc.handled, sig)) continue;
        set_handler(sig, record_signal);
        sigdelset(&proc.wait_mask, sig);
    }
    // A file grown past the size limit is a write error to report, not a reason to die
    // with a half-written file.
    std::signal(SIGXFSZ, SIG_IGN);
    proc.installed = true;
}

const sigset_t* signal_wait_mask() { return proc.installed ? &proc.wait_mask : nullptr; }

void service_signals() {
    if (!proc.installed) return;
    take_in_pending();
    // A stop can bring a terminating signal with it (kill %1 sends TERM, then CONT): it is
    // looked at again after every stop, before the terminal is taken back.
    while (terminating_signal != 0 || stop_requested) {
        if (terminating_signal != 0) die_by(terminating_signal);
        stop_requested = 0;
        stop_until_continued();
        take_in_pending();
    }
    if (continued) {
        continued = 0;
        resized = 0; // the resume redraws at the size of the moment anyway
        if (proc.hooks.resume) proc.hooks.resume();
    }
    if (resized) {
        resized = 0;
        if (proc.hooks.resize) proc.hooks.resize();
    }
}

void end_process(int status) {
    clean_up();
    std::exit(status);
}

} // namespace costgen
