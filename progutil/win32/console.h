// What ecgconv.exe does to its command line and console before it starts.
#ifndef VEMLOT_PROGUTIL_WIN32_CONSOLE_H
#define VEMLOT_PROGUTIL_WIN32_CONSOLE_H

// Turns every backslash in argv[1..argc-1] into a slash, in place. Windows
// takes both as folder separators, and ecgconv's names (a picture's folder,
// where its palettes and its output go, paths inside disk images, which
// Human68k writes with backslashes too) split at slashes alone. Under the
// UTF-8 code page no character's second byte is a backslash, so no name is
// cut inside a character. Then makes the console show what the program
// writes as UTF-8, the names' encoding under that code page, until
// RestoreConsole. Cannot fail: a console that refuses keeps its code page.
void UseWindowsConventions(int argc, char **argv);

// Gives the console back the code page it had before; at the program's
// normal exit this happens by itself. Safe to call more than once.
void RestoreConsole();

#endif
