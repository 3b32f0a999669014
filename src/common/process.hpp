// How the process ends: exit statuses, signals from outside, and files that must not
// outlive a run that stops early.
#pragma once

#include <csignal>
#include <string_view>

namespace costgen {

// A file that exists only while a stage writes it. A run that ends before the stage clears
// it (an error exit, input ending, a signal) removes it. One at a time is all a run needs.
void set_scratch_file(std::string_view path);
void clear_scratch_file();

// What the console does when the process leaves or suspends the terminal, when it comes
// back after a stop, and when the window changes size. All are plain functions run outside
// any signal handler.
struct terminal_hooks {
    void (*release)() = nullptr;
    void (*resume)() = nullptr;
    void (*resize)() = nullptr;
};
void set_terminal_hooks(terminal_hooks hooks);

// Handlers for SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT and SIGWINCH only record
// the signal; one that was ignored when the program started stays ignored. The signals stay
// blocked except inside the wait for a key and service_signals(), so nothing is lost between
// a check and a wait. SIGXFSZ is ignored: a size limit is a write error.
void install_signal_handlers();
// The mask to wait with (everything but the handled signals unblocked); null before install.
const sigset_t* signal_wait_mask();
// Acts on recorded and pending signals: a terminating one cleans up and ends the process by
// that signal; a stop releases the terminal, stops, and takes it back when continued; a
// resize redraws. Called before every wait and between the pieces of file work, so a signal
// is acted on soon whatever the program is doing.
void service_signals();

// Removes the scratch file, releases the terminal, flushes standard output and exits.
[[noreturn]] void end_process(int status);

} // namespace costgen
