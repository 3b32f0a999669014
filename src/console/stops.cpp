// Stops, continues and resizes while the dialogue owns the terminal. The terminal is in raw
// mode then and the screen shows a field, so a stop must give the terminal back first and a
// continue must take it again and redraw; both happen outside any handler: the signals are
// blocked, recorded when let through (only inside the key wait) and acted on before the
// next wait. When the dialogue ends, the signals get back what they had at start, and a stop
// is the kernel's own.
#include "console/internal.hpp"

#include <csignal>
#include <cstdio>
#include <sys/types.h>

namespace costgen {

namespace {

constexpr int deferred_signals[] = {SIGTSTP, SIGCONT, SIGWINCH};

struct stop_state {
    sigset_t deferred;  // blocked outside the key wait
    sigset_t wait_mask; // the mask the key wait runs with: the deferred signals let through
    struct sigaction before[std::size(deferred_signals)] = {}; // given back at the end
    bool taken = false;
    // What the handlers recorded.
    volatile std::sig_atomic_t stop = 0;
    volatile std::sig_atomic_t continued = 0;
    volatile std::sig_atomic_t resized = 0;
    bool released = false; // the stop was our own, and the terminal was given back for it
};
stop_state stops;

extern "C" void record_signal(int sig) {
    if (sig == SIGTSTP)
        stops.stop = 1;
    else if (sig == SIGCONT)
        stops.continued = 1;
    else
        stops.resized = 1;
}

// The recording handler for `sig`, or its default action; what it had goes to `before`.
void set_recording(int sig, bool recording, struct sigaction* before = nullptr) {
    struct sigaction action {};
    action.sa_handler = recording ? record_signal : SIG_DFL;
    action.sa_mask = stops.deferred;
    (void)sigaction(sig, &action, before);
}

// Lets deferred signals that arrived while blocked run their (recording) handlers now; the
// mask is only changed when one is pending.
void take_in_pending() {
    sigset_t pending;
    if (sigpending(&pending) != 0) return;
    sigandset(&pending, &pending, &stops.deferred);
    if (sigisemptyset(&pending)) return;
    (void)sigprocmask(SIG_UNBLOCK, &stops.deferred, nullptr);
    (void)sigprocmask(SIG_BLOCK, &stops.deferred, nullptr);
}

void stop_until_continued() {
    release_terminal();
    (void)std::fflush(stdout);
    set_recording(SIGTSTP, false);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    (void)sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    (void)raise(SIGTSTP); // stops here until SIGCONT
    (void)sigprocmask(SIG_BLOCK, &tstp, nullptr);
    set_recording(SIGTSTP, true);
    stops.continued = 1;
    stops.released = true;
}

} // namespace

void defer_stops() {
    if (stops.taken) return;
    sigemptyset(&stops.deferred);
    for (int sig : deferred_signals)
        sigaddset(&stops.deferred, sig);
    for (std::size_t i = 0; i < std::size(deferred_signals); ++i) {
        int sig = deferred_signals[i];
        set_recording(sig, true, &stops.before[i]);
        // A stop that a shell without job control keeps from its children stays ignored;
        // ignoring a continue or a resize changes nothing, so those are recorded anyway.
        if (sig == SIGTSTP && stops.before[i].sa_handler == SIG_IGN) {
            (void)sigaction(sig, &stops.before[i], nullptr);
            sigdelset(&stops.deferred, sig);
        }
    }
    (void)sigprocmask(SIG_BLOCK, &stops.deferred, &stops.wait_mask);
    for (int sig : deferred_signals)
        if (sigismember(&stops.deferred, sig) == 1) sigdelset(&stops.wait_mask, sig);
    stops.taken = true;
}

void give_stops_back() {
    if (!stops.taken) return;
    for (std::size_t i = 0; i < std::size(deferred_signals); ++i)
        (void)sigaction(deferred_signals[i], &stops.before[i], nullptr);
    // One that came since the last wait now takes its own (default) action.
    (void)sigprocmask(SIG_UNBLOCK, &stops.deferred, nullptr);
    stops = stop_state{};
}

const sigset_t* key_wait_mask() { return stops.taken ? &stops.wait_mask : nullptr; }

void act_on_stops() {
    if (!stops.taken) return;
    take_in_pending();
    while (stops.stop) {
        stops.stop = 0;
        stop_until_continued();
        take_in_pending();
    }
    if (stops.continued) {
        bool released = stops.released;
        stops.continued = 0;
        stops.released = false;
        stops.resized = 0; // the resume redraws at the size of the moment anyway
        resume_terminal(released);
    }
    if (stops.resized) {
        stops.resized = 0;
        redraw_field(false); // in place, or afresh when the width changed
    }
}

bool stop_by_key(pid_t foreground_job) {
    if (!stops.taken || sigismember(&stops.deferred, SIGTSTP) != 1) return false;
    // As the terminal's own key would: the whole job stops, so that a shell that waits on a
    // wrapper (make, sh -c) gets the terminal back. Our own share of it is recorded.
    if (foreground_job <= 0 || kill(-foreground_job, SIGTSTP) != 0) stops.stop = 1;
    act_on_stops();
    return true;
}

} // namespace costgen
