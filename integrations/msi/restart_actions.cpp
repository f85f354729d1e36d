// The custom actions that close Pakrel2 for an update and start it again after it, with the
// record of the copies closed in the property PK2RESTART:
//
//   Pk2ClosePakrel2     PK2RUNNING: 1 when a copy is left running, else 0, and PK2RESTART. With
//                       the full or reduced user interface (UILevel 5 or 4) the library's dialog
//                       asks the person, as Pk2CheckRunning; with the basic one or none (3, 2)
//                       the copies are closed without asking when PK2CLOSEQUIETLY=1, and only
//                       looked for otherwise. The copies it closes are added to those PK2RESTART
//                       already records, so that a second call (the execution sequence's after
//                       the dialog's) keeps the first one's.
//   Pk2RestartPakrel2   starts again the copies PK2RESTART records, and empties it; scheduled
//                       after InstallFinalize.
//
// Each writes one line of what it did to the installer's log.
#include "integrations/msi/action_frame.h"
#include "integrations/msi/installer_window.h"
#include "integrations/shared/exact_text.h"
#include "running/find_copies.h"
#include "running/restart_copies.h"
#include "running/restart_record.h"
#include "running/running_check.h"

// PK2RESTART in the record's ASCII, in text (RESTART_RECORD_LIMIT bytes); FALSE when it cannot be
// read, or holds a character no record holds.
static BOOL ReadRecordProperty(MSIHANDLE install, char *text)
{
    WCHAR *value = GetPropertyText(install, L"PK2RESTART", RESTART_RECORD_LIMIT - 1);
    BOOL plain = value != NULL;
    size_t i = 0;
    // Bounded by the limit the read took: at most RESTART_RECORD_LIMIT - 1 characters.
    for (; plain && value[i] != L'\0'; ++i) {
        plain = value[i] >= 0x20 && value[i] <= 0x7E;
        text[i] = (char)value[i];
    }
    text[plain ? i : 0] = '\0';
    FreeText(value);
    return plain;
}

extern "C" UINT __stdcall Pk2ClosePakrel2(MSIHANDLE install)
{
    LogLine line;
    if (!OpenAction(install, L"Pk2ClosePakrel2", &line))
        return ERROR_INSTALL_FAILURE;
    int level = LogUiLevel(install, &line);
    HANDLE heap = GetProcessHeap();
    char *earlier = (char *)HeapAlloc(heap, 0, RESTART_RECORD_LIMIT);
    char *text = (char *)HeapAlloc(heap, 0, RESTART_RECORD_LIMIT);
    RestartRecord record;
    CloseRequest request = { FALSE, NULL, PackageLanguage(install) };
    if (earlier != NULL && text != NULL) {
        StartRecord(&record, text, RESTART_RECORD_LIMIT);
        // A value that is no record of the library's is replaced.
        if (!ReadRecordProperty(install, earlier) || !ContinueRecord(&record, earlier))
            AddToLogLine(&line, L", PK2RESTART held no record and is replaced");
        request.record = &record;
    } else {
        AddToLogLine(&line, L", no copy is recorded (out of memory)");
    }
    int running;
    WCHAR *quietly = GetPropertyText(install, L"PK2CLOSEQUIETLY", 8);
    if (PersonAnswers(level)) {
        HWND installer = FindInstallerWindow();
        AddToLogLine(&line, installer != NULL ? L", the copies are asked about in the installer's window; "
                                              : L", the copies are asked about (no installer window is open); ");
        running = CloseRunningCopies(installer, &request);
    } else if (quietly != NULL && lstrcmpW(quietly, L"1") == 0) {
        AddToLogLine(&line, L", PK2CLOSEQUIETLY=1: the copies are closed without asking; ");
        request.unattended = TRUE;
        running = CloseRunningCopies(NULL, &request);
    } else {
        AddToLogLine(&line, L", nobody is asked and nothing is closed (PK2CLOSEQUIETLY=1 closes without asking); ");
        running = CopiesRunning() ? 1 : 0;
    }
    FreeText(quietly);
    SetPropertyText(install, L"PK2RUNNING", running ? L"1" : L"0");
    AddToLogLine(&line, running ? L"PK2RUNNING=1: Pakrel2 is running" : L"PK2RUNNING=0: Pakrel2 is not running");
    if (request.record != NULL) {
        EndRecord(&record);
        WCHAR *wide = WideFromAnsi(text, (size_t)lstrlenA(text));
        SetPropertyText(install, L"PK2RESTART", wide != NULL ? wide : L"");
        AddToLogLine(&line, text[0] != '\0' ? L"; PK2RESTART records the copies closed" : L"; PK2RESTART records no copy");
        FreeText(wide);
    }
    HeapFree(heap, 0, text);
    HeapFree(heap, 0, earlier);
    return CloseAction(install, &line);
}

extern "C" UINT __stdcall Pk2RestartPakrel2(MSIHANDLE install)
{
    LogLine line;
    if (!OpenAction(install, L"Pk2RestartPakrel2", &line))
        return ERROR_INSTALL_FAILURE;
    char *text = (char *)HeapAlloc(GetProcessHeap(), 0, RESTART_RECORD_LIMIT);
    int result = 1;
    if (text == NULL)
        AddToLogLine(&line, L"out of memory; ");
    else if (!ReadRecordProperty(install, text))
        AddToLogLine(&line, L"PK2RESTART holds no record; ");
    else
        result = RestartCopies(text);
    HeapFree(GetProcessHeap(), 0, text);
    // Used up: each copy is started once, whatever came of it.
    SetPropertyText(install, L"PK2RESTART", L"");
    AddToLogLine(&line, result == 0 ? L"every copy recorded was started again"
                                    : L"a copy recorded could not be started again");
    return CloseAction(install, &line);
}
