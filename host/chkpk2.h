/* CHKPK2.dll: the parameter block and the exported functions, for hosts written in C or C++
 * and for the library itself.
 *
 * Every export takes a pointer to the host's CallParams block, removes its one 4-byte argument
 * from the stack (WINAPI) and returns a small integer. The host owns the block and its tables;
 * the library borrows them for one call and writes only the variable table.
 */
#ifndef CHKPK2_H
#define CHKPK2_H

#include <windows.h>
#include <stddef.h>

/* CHKPK2.dll is a 32-bit (x86) DLL, which only a 32-bit program can load. */
#if defined(_WIN64)
#error "chkpk2.h: CHKPK2.dll is a 32-bit DLL; the host must be a 32-bit (x86) program. Build it for 32-bit Windows (mingw-w64 i686-w64-mingw32-gcc, or MSVC for x86 / -A Win32)."
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The host's parameter block, laid out for a 32-bit process. */
typedef struct CallParams {
    BYTE   HostReserved1[8]; /* offsets 0-7: the host's own; never read or written by the library */
    DWORD  MaxVars;          /* slots in the name table and in the value table */
    DWORD  NameWidth;        /* bytes from the start of one name slot to the next */
    DWORD  ValueWidth;       /* bytes from the start of one value slot to the next */
    DWORD  VarCount;         /* slots in use, from slot 0; grows when a variable is added */
    char  *VarNames;         /* MaxVars slots of NameWidth bytes: keys such as %PK2DIR% */
    char  *VarValues;        /* MaxVars slots of ValueWidth bytes: the values */
    BYTE   HostReserved2[8]; /* offsets 32-39: the host's own; never read or written by the library */
    const char *Param;       /* the call's NUL-terminated ANSI string argument; only read */
} CallParams;

#if defined(_WIN32) && !defined(_WIN64)
/* Each line fails to compile when its field is not at the offset hosts rely on. */
typedef char CHKPK2_CHECK_MAXVARS[offsetof(CallParams, MaxVars) == 8 ? 1 : -1];
typedef char CHKPK2_CHECK_NAMEWIDTH[offsetof(CallParams, NameWidth) == 12 ? 1 : -1];
typedef char CHKPK2_CHECK_VALUEWIDTH[offsetof(CallParams, ValueWidth) == 16 ? 1 : -1];
typedef char CHKPK2_CHECK_VARCOUNT[offsetof(CallParams, VarCount) == 20 ? 1 : -1];
typedef char CHKPK2_CHECK_VARNAMES[offsetof(CallParams, VarNames) == 24 ? 1 : -1];
typedef char CHKPK2_CHECK_VARVALUES[offsetof(CallParams, VarValues) == 28 ? 1 : -1];
typedef char CHKPK2_CHECK_RESERVED2[offsetof(CallParams, HostReserved2) == 32 ? 1 : -1];
typedef char CHKPK2_CHECK_PARAM[offsetof(CallParams, Param) == 40 ? 1 : -1];
typedef char CHKPK2_CHECK_SIZE[sizeof(CallParams) == 44 ? 1 : -1];
#endif

/* The type of every export, for hosts that find them with GetProcAddress. */
typedef int (WINAPI *CHKPK2_EXPORT)(CallParams *params);

#ifdef CHKPK2_BUILDING
#define CHKPK2_API
#else
#define CHKPK2_API __declspec(dllimport)
#endif

/* Ordinal 1. The block is not used and may be null. When Pakrel2 is running, asks the person
 * whether to close every copy, and shows the closing until it is over or the person stops it.
 * Returns 0 when no copy is left running (none was, or all were closed), 1 when copies are left
 * running (the person chose Exit or stopped waiting, a copy would not close, or a copy runs
 * where the library cannot close it). Writes no variable. */
CHKPK2_API int WINAPI CheckPakrel2Loaded(CallParams *params);

/* Ordinal 2. Param: the name of the variable that receives the user list. Reads PK2DIR, the
 * application folder; when it begins with "0" the registered folder is used instead and written
 * back to PK2DIR. Writes the names of the users found under the folder's Users folder that have
 * a registry key, separated by CR LF, to the variable named by Param, and the first of them to
 * FIRSTUSER; writes neither when the Users folder cannot be searched. Returns 0. */
CHKPK2_API int WINAPI LoadUserList(CallParams *params);

/* Ordinal 3. Param: the application folder. Returns 1 when some user folder in its Users
 * folder holds an out-basket file, else 0. Writes no variable. */
CHKPK2_API int WINAPI CheckOutBaskets(CallParams *params);

/* Ordinal 4. The block is not used and may be null. Returns 1 when a copy of Pakrel2 runs
 * anywhere the library can see (a main window here, or a process named Pakrel232.exe in any
 * session, on any desktop, with or without a window), else 0. Shows nothing and sends nothing to
 * any copy: the check for a script that must not ask the person, such as a silent install or an
 * installer deployed as SYSTEM. Writes no variable. */
CHKPK2_API int WINAPI IsPakrel2Running(CallParams *params);

/* Ordinal 5. Param says how: empty (or null) or "ask", as CheckPakrel2Loaded: the dialog and the
 * closing the person steers; "quiet": nothing is shown and nobody is asked, each copy on this
 * desktop gets one WM_CLOSE, and a copy that asks its own question, has a box of its own open,
 * does not answer or keeps its window is left as it is (a copy saving its work is waited for up
 * to 30 s); no copy is ever ended by force. Anything else: nothing is done, and the result is
 * 2. Returns 0 when no copy is left running, 1 when copies are. Writes PK2RESTART: a record, in
 * plain ASCII, of each copy it closed (its image, arguments, current folder, show state and
 * elevation), for RestartPakrel2, after the copies of a record an earlier closing left in
 * PK2RESTART (believed only when this library bound it); empty when it recorded none. A copy asked to close and left
 * running with its own question or box open, not answering, or when the person stopped
 * waiting, is recorded as asked (with its process), to be started again once it has closed. A
 * copy whose entry does not fit the value slot could not come back: it is not closed, and
 * counts as running. The block may be null: then nothing is recorded. */
CHKPK2_API int WINAPI ClosePakrel2(CallParams *params);

/* Ordinal 6. Reads PK2RESTART and starts each copy it records again, once, with its image,
 * arguments, folder and show state, as the person who ran it (a copy that ran unelevated is
 * started unelevated, as a child of the desktop shell, even when the caller is elevated; with no
 * shell it is not started). Only an existing image named Pakrel232.exe is started. A copy
 * recorded as asked whose process still runs is left alone. Param "reboot" (any case), for an
 * update that waits for a reboot: nothing is started; each copy is put in the person's RunOnce
 * (never the machine's) with its arguments, to start at their next logon, without its folder
 * and show state. Writes PK2RESTART empty, whatever the result. Returns 0 when every recorded
 * copy started, was put in RunOnce or still runs as asked (none recorded included), 1 when some
 * could not be or the record is not whole. Shows nothing and waits for nothing beyond the
 * start. */
CHKPK2_API int WINAPI RestartPakrel2(CallParams *params);

/* Ordinal 7. Param: the name of the variable that receives the list. Writes one line for each
 * copy of Pakrel2 the library can see, CR LF between lines: where it runs ("here", "desktop" for
 * another desktop, "session" for another user's, "nowindow"), its process id in decimal and its
 * main window's title (empty for none, or when the ANSI code page cannot spell it exactly),
 * tab separated; each copy once. The list is cut only between whole lines when it does not fit
 * the variable's slot. Shows nothing and sends nothing. Returns the number of copies. */
CHKPK2_API int WINAPI ListPakrel2Copies(CallParams *params);

#ifdef __cplusplus
}
#endif

#endif
