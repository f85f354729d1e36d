// The installer's properties and log, as the custom actions read and write them: every value
// read into a block of the heap sized to it, with a bound, and one line a custom action written
// to the log.
#ifndef CHKPK2_MSI_PROPERTIES_H
#define CHKPK2_MSI_PROPERTIES_H

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

// The longest value read: a folder the wide file functions take.
#define PROPERTY_LIMIT 32767

// The property's value, terminated, in a block from the process heap that FreeText gives back;
// an absent property reads as empty. NULL when it cannot be read, or holds more than limit
// characters.
WCHAR *GetPropertyText(MSIHANDLE install, const WCHAR *name, DWORD limit);

// The property as a small whole number (UILevel), or -1 when it holds none.
int GetPropertyNumber(MSIHANDLE install, const WCHAR *name);

// The language the package's dialogs speak, for the running-copy dialog's texts: the package's
// ProductLanguage, or 0 (the user's) when it holds no language id.
LANGID PackageLanguage(MSIHANDLE install);

// Sets the property; an empty value removes it, as Windows Installer does.
void SetPropertyText(MSIHANDLE install, const WCHAR *name, const WCHAR *value);

// One line for the installer's log, built piece by piece in a block from the heap. What does
// not fit the line's bound is left off, marked with "...": the log is for people to read.
struct LogLine {
    WCHAR *text;   // NULL without memory: nothing is logged
    size_t length; // characters in text
    BOOL full;     // cut: nothing more is added
};

// Starts the line with the custom action's name. Without memory the line stays empty and
// nothing is logged.
void StartLogLine(LogLine *line, const WCHAR *action);

// Adds text (terminated), or as much of it as fits.
void AddToLogLine(LogLine *line, const WCHAR *text);

// Adds a whole number in decimal.
void AddNumberToLogLine(LogLine *line, unsigned number);

// Writes the line to the log (an information message) and gives its block back.
void WriteLogLine(MSIHANDLE install, LogLine *line);

// Reads UILevel, the installation's user interface, and adds "UILevel N" to the line (nothing
// after "UILevel " when it holds no number). Returns it, or -1.
int LogUiLevel(MSIHANDLE install, LogLine *line);

#endif
