// How the process ends: by an exit, by a signal from outside, or by a crash, never leaving a
// scratch file or a raw terminal behind.
#pragma once

#include "messages/exit_status.hpp"

#include <string_view>

namespace costgen {

// A file that exists only while a stage writes it. A run that ends before the stage clears
// it (an error exit, input ending, a signal, a crash) removes it. One at a time is all a
// run needs.
void set_scratch_file(std::string_view path);
void clear_scratch_file();

// What gives the terminal its settings back (the console's, while the dialogue holds it in
// raw mode; null otherwise). It runs inside a signal handler on the way out, so it may only
// make async-signal-safe calls.
void set_release_hook(void (*release)());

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
// core dump still happens. A signal that was ignored when the program started stays
// ignored; SIGPIPE and SIGXFSZ are ignored (a reader gone away costs the messages, a size
// limit is a write error). Stops, continues and resizes are not the process's business: the
// console defers them while the dialogue holds the terminal, and elsewhere they act as the
// kernel has them act.
void start_process();

// On Windows, what ends a run from outside is a console event (Ctrl-Break, a closed window),
// handled the same way: the scratch file goes, the console gets its modes back, and the
// process ends with Windows' own status for it.
//
// Keeps out, for a few steps that must not be cut in two (creating a scratch file and recording
// its name, writing a file in place), every signal another process can send to end the run:
// the terminating ones and the crash signals sent with kill. One that comes meanwhile acts
// at the end. Guards may nest: the signals come through when the outermost ends.
class signal_guard {
  public:
    signal_guard();
    ~signal_guard();
    signal_guard(const signal_guard&) = delete;
    signal_guard& operator=(const signal_guard&) = delete;
};

// The terminal hung up: the run ends by SIGHUP, as if it had been sent, unless SIGHUP was
// ignored at start (then this returns and the caller goes on as for input that ended).
void end_by_hangup();

// Flushes standard output, removes the scratch file, releases the terminal, gives the output
// descriptors back as they were and exits.
[[noreturn]] void end_process(exit_status status);

} // namespace costgen
