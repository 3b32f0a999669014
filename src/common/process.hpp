// How the process ends: by an exit, by a signal from outside, or by a crash, never leaving a
// scratch file or a raw terminal behind.
#pragma once

#include "common/exit_status.hpp"

#include <csignal>
#include <string_view>

namespace costgen {

// A file that exists only while a stage writes it. A run that ends before the stage clears
// it (an error exit, input ending, a signal, a crash) removes it. One at a time is all a
// run needs.
void set_scratch_file(std::string_view path);
void clear_scratch_file();

// What the console does when the process leaves or suspends the terminal, when it is
// continued (`released`: after a stop of its own, for which it gave the terminal back; not
// after a SIGSTOP from outside, which leaves the screen as it was), and when the window
// changes size. `release` also runs inside a signal handler on the way out, so it may only
// make async-signal-safe calls; the other two run outside any handler.
struct terminal_hooks {
    void (*release)() = nullptr;
    void (*resume)(bool released) = nullptr;
    void (*resize)() = nullptr;
};
void set_terminal_hooks(terminal_hooks hooks);

// What every run does first: descriptors 0 to 2 that the parent left closed are opened on
// /dev/null (so no file the program opens takes their place), standard output and standard
// error left non-blocking by an earlier program are made blocking for the run (a full one is
// waited for, not dropped; the end of the run gives them back as they were), standard
// output is unbuffered on a terminal and fully buffered elsewhere, and the signals are
// handled as follows.
//
// Every signal whose default action ends the process ends the run at once, from its
// handler, whatever the program is blocked in (a write to a full pipe, the open of a FIFO):
// the scratch file is removed, the terminal gets its settings back, and the process dies
// by that signal. The crash signals do the same and then take the default action, so a
// core dump still happens. A stop (SIGTSTP), a continue and a resize are only recorded and
// acted on by service_signals(); they stay blocked except inside the waits. A signal that
// was ignored when the program started stays ignored; SIGPIPE and SIGXFSZ are ignored (a
// reader gone away costs the messages, a size limit is a write error).
void start_process();
// The mask to wait with (stops, continues and resizes let through); null before install.
const sigset_t* signal_wait_mask();
// Acts on a recorded stop, continue or resize: a stop releases the terminal, stops, and
// takes it back when continued; a resize redraws. Called before every wait and between the
// pieces of file work.
void service_signals();
// The terminal's suspend key was typed: the run stops as SIGTSTP would stop it, unless stops
// were ignored when the program started (a shell without job control). False then, and the
// key is an ordinary key.
bool stop_by_key();
// Waits about `ms` milliseconds, acting on stops and resizes meanwhile.
void pause_for(int ms);

// Keeps the terminating signals out for a few steps that must not be cut in two (creating a
// scratch file and recording its name); one that comes meanwhile acts at the end.
class signal_guard {
  public:
    signal_guard();
    ~signal_guard();
    signal_guard(const signal_guard&) = delete;
    signal_guard& operator=(const signal_guard&) = delete;

  private:
    sigset_t saved_;
};

// The terminal hung up: the run ends by SIGHUP, as if it had been sent, unless SIGHUP was
// ignored at start (then this returns and the caller goes on as for input that ended).
void end_by_hangup();

// Flushes standard output, removes the scratch file, releases the terminal, gives the output
// descriptors back as they were and exits.
[[noreturn]] void end_process(exit_status status);

} // namespace costgen
