#include "common/process.hpp"

#include "common/text.hpp"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace costgen {

namespace {

fixed_text<4096> scratch_file; // as long as any path the stages make
terminal_hooks hooks;

sigset_t handled_signals;
sigset_t wait_mask;
bool handlers_installed = false;

volatile std::sig_atomic_t terminating_signal = 0;
volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t continued = 0;

extern "C" void record_signal(int sig) {
    if (sig == SIGTSTP)
        stop_requested = 1;
    else if (sig == SIGCONT)
        continued = 1;
    else
        terminating_signal = sig;
}

void clean_up() {
    if (!scratch_file.empty()) {
        unlink(scratch_file.c_str());
        scratch_file.clear();
    }
    if (hooks.release) hooks.release();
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
    action.sa_mask = handled_signals;
    action.sa_flags = 0; // no SA_RESTART: a wait must return to have the signal acted on
    sigaction(sig, &action, nullptr);
}

// Let signals that arrived while blocked run their (recording) handlers now.
void take_in_pending() {
    sigprocmask(SIG_UNBLOCK, &handled_signals, nullptr);
    sigprocmask(SIG_BLOCK, &handled_signals, nullptr);
}

} // namespace

void set_scratch_file(std::string_view path) { scratch_file.assign(path); }
void clear_scratch_file() { scratch_file.clear(); }
void set_terminal_hooks(terminal_hooks h) { hooks = h; }

void install_signal_handlers() {
    sigemptyset(&handled_signals);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT})
        sigaddset(&handled_signals, sig);
    sigprocmask(SIG_BLOCK, &handled_signals, &wait_mask);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT})
        sigdelset(&wait_mask, sig);
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT})
        set_handler(sig, record_signal);
    // A file grown past the size limit is a write error to report, not a reason to die
    // with a half-written file.
    std::signal(SIGXFSZ, SIG_IGN);
    handlers_installed = true;
}

const sigset_t* signal_wait_mask() { return handlers_installed ? &wait_mask : nullptr; }

void service_signals() {
    if (!handlers_installed) return;
    take_in_pending();
    if (terminating_signal != 0) {
        int sig = terminating_signal;
        clean_up();
        set_handler(sig, SIG_DFL);
        set_blocked(sig, false);
        raise(sig);
        _exit(128 + sig); // not reached: the default action ends the process
    }
    if (stop_requested) {
        stop_requested = 0;
        if (hooks.release) hooks.release();
        std::fflush(stdout);
        set_handler(SIGTSTP, SIG_DFL);
        set_blocked(SIGTSTP, false);
        raise(SIGTSTP); // stops here until SIGCONT
        set_blocked(SIGTSTP, true);
        set_handler(SIGTSTP, record_signal);
        take_in_pending();
        continued = 1;
    }
    if (continued) {
        continued = 0;
        if (hooks.resume) hooks.resume();
    }
}

void end_process(int status) {
    clean_up();
    std::exit(status);
}

} // namespace costgen
