// Starting again the copies of Pakrel2 that a closing recorded.
#ifndef CHKPK2_RESTART_COPIES_H
#define CHKPK2_RESTART_COPIES_H

// Starts each copy the record names, once, with its image, arguments, folder and show state, as
// the person who ran it: a copy that ran unelevated while the caller runs elevated is started as
// a child of the desktop shell's process, with the shell's rights, never the caller's; with no
// shell it is not started. Only an image of the application's own file name that exists is
// started, and nothing of the record goes to a command interpreter. Shows nothing and waits for
// nothing beyond the start. Returns 0 when every copy recorded started (none recorded
// included), 1 when some could not be, or the record is not a whole one of the library's form
// (then none is started); an entry refused never stops the others.
int RestartCopies(const char *record);

#endif
