// Ending a run early without leaving anything half-written: whatever ends
// the program from outside (a signal on POSIX systems; Ctrl+C, Ctrl+Break or
// the console closing on Windows) first takes back every output in flight
// (progutil/output_file.h), says which were not finished, and then ends the
// program as that event would have.
#ifndef VEMLOT_PROGUTIL_SIGNALS_H
#define VEMLOT_PROGUTIL_SIGNALS_H

// Makes every signal whose default action ends the program (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
// SIGPROF, SIGIO, SIGPWR, the real-time ones) first take back every output in
// flight in any thread (temporary files, and outputs placed without the rest
// of their set), say on stderr which outputs were not finished, and then end
// the program by that very signal, its default action restored, so a shell
// loop sees it. Outputs whose sets were placed whole stay. A signal the
// caller left ignored (nohup) stays ignored. A file size limit then fails a
// write (EFBIG) rather than ending the program. Call once, before any other
// thread starts and before the first Add: it starts the one thread that
// takes the signals and holds them back in all others. Where no thread can
// be started (ulimit -u), the signals keep their default action.
void RemoveUnfinishedOutputOnSignals();

// Ends the program as SIGPIPE would, after the same cleaning up: for when
// stderr, where the run reports, is a pipe nobody reads any more. Returns
// only when the caller left SIGPIPE ignored.
void EndByBrokenPipe();

#endif
