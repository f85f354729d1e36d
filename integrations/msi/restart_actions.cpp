// The custom actions that close Pakrel2 for an update and start it again after it, with the
// record of the copies closed in the property PK2RESTART:
//
//   Pk2ClosePakrel2     PK2RUNNING: 1 when a copy is left running, else 0; PK2COPIES: a line for
//                       each copy left running, as Pk2CheckRunning sets it; and PK2RESTART,
//                       always written afresh. With the full or reduced user interface (UILevel
//                       5 or 4) the library's dialog asks the person, as Pk2CheckRunning; with
//                       the basic one or none (3, 2) the copies are closed without asking when
//                       PK2CLOSEQUIETLY=1, and only looked for otherwise. A PK2RESTART that an
//                       earlier call of this installation wrote (the dialog's, before the
//                       execution sequence's) keeps its copies; any other value (one given on
//                       the command line, say) is passed over, and what it names never recorded.
//   Pk2RestartPakrel2   starts again the copies PK2RESTART records, as the library checks them
//                       (only the registered installation's image, as the person), and empties
//                       it; scheduled after InstallFinalize. When the installation waits for a
//                       reboot (files in use are replaced then), nothing is started from the
//                       files the reboot replaces: each copy is put in the person's RunOnce
//                       instead, to start at their next logon. Scheduled as a rollback action
//                       (in the script, before the actions that change the computer), it takes
//                       the record from CustomActionData and starts the copies again when the
//                       installation fails or is cancelled and rolls back.
//
// Each writes one line of what it did to the installer's log: what was closed, left running,
// passed over or refused, and why. A record is used up by the first restart that reads it, so a
// rollback after a restart that ran (or a restart after a rollback) starts nothing twice.
#include "integrations/msi/action_frame.h"
#include "integrations/msi/copies_property.h"
#include "integrations/msi/installer_window.h"
#include "integrations/msi/person_binding.h"
#include "integrations/shared/exact_text.h"
#include "integrations/shared/restart_texts.h"
#include "running/close_for_update.h"
#include "running/find_copies.h"
#include "running/restart_from_record.h"
#include "users/app_path.h"

// The property (PK2RESTART, or a rollback action's CustomActionData) in the record's ASCII, in
// text (RESTART_RECORD_LIMIT bytes); FALSE when it cannot be read, or holds a character no
// record holds.
static BOOL ReadRecordProperty(MSIHANDLE install, const WCHAR *name, char *text)
{
    WCHAR *value = GetPropertyText(install, name, RESTART_RECORD_LIMIT - 1);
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

// Adds "; ", what and N to the log line when N is not 0.
static void AddCount(LogLine *line, int count, const WCHAR *what)
{
    if (count == 0)
        return;
    AddToLogLine(line, L"; ");
    AddToLogLine(line, what);
    AddNumberToLogLine(line, (unsigned)count);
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
    UpdateCloseRequest request = { FALSE, PackageLanguage(install), NULL, NULL, 0, NULL, OpenPersonBindingKey, FALSE };
    if (earlier != NULL && text != NULL) {
        request.record = text;
        request.recordSize = RESTART_RECORD_LIMIT;
        // A value that holds no record of the form is passed over all the same.
        if (ReadRecordProperty(install, L"PK2RESTART", earlier))
            request.earlier = earlier;
    } else {
        AddToLogLine(&line, L", no copy is recorded (out of memory)");
    }
    int running;
    UpdateCloseReport report = { 0, 0, 0, 0, EARLIER_NONE, TRUE };
    WCHAR *quietly = GetPropertyText(install, L"PK2CLOSEQUIETLY", 8);
    if (PersonAnswers(level)) {
        request.installerWindow = FindInstallerWindow();
        AddToLogLine(&line, request.installerWindow != NULL ? L", the copies are asked about in the installer's window; "
                                                            : L", the copies are asked about (no installer window is open); ");
        running = CloseForUpdate(&request, &report);
    } else if (quietly != NULL && lstrcmpW(quietly, L"1") == 0) {
        AddToLogLine(&line, L", PK2CLOSEQUIETLY=1: the copies are closed without asking; ");
        request.unattended = TRUE;
        running = CloseForUpdate(&request, &report);
    } else {
        AddToLogLine(&line, L", nobody is asked and nothing is closed (PK2CLOSEQUIETLY=1 closes without asking); ");
        running = CopiesRunning() ? 1 : 0;
        // Nothing closed: nothing to start again, whatever PK2RESTART held.
        request.record = NULL;
    }
    FreeText(quietly);
    SetPropertyText(install, L"PK2RUNNING", running ? L"1" : L"0");
    AddToLogLine(&line, running ? L"PK2RUNNING=1: Pakrel2 is running" : L"PK2RUNNING=0: Pakrel2 is not running");
    // The copies left running, for a stop's message that names them.
    int left = SetCopiesProperty(install);
    if (report.earlier == EARLIER_REFUSED)
        AddToLogLine(&line, L"; the PK2RESTART given was not written by this installation's closing and is passed over");
    if (report.earlier == EARLIER_NO_ROOM)
        AddToLogLine(&line, L"; the copies PK2RESTART recorded before do not fit the record and will not start again");
    AddCount(&line, left, L"copies left running (PK2COPIES): ");
    AddCount(&line, report.carried, L"copies recorded before that stay recorded: ");
    AddCount(&line, report.recorded, L"copies closed and recorded: ");
    AddCount(&line, report.unreadable,
             L"copies left running because they could not be recorded (another account's, or 64-bit) and could not start again: ");
    AddCount(&line, report.leftOut, L"copies closed that did not fit the record and will not start again: ");
    if (!report.bound)
        AddToLogLine(&line, L"; the record cannot be kept safe from other programs, and no copy closed will start again");
    if (request.record != NULL) {
        WCHAR *wide = WideFromAnsi(text, (size_t)lstrlenA(text));
        SetPropertyText(install, L"PK2RESTART", wide != NULL ? wide : L"");
        AddToLogLine(&line, text[0] != '\0' ? L"; PK2RESTART records the copies to start again" : L"; PK2RESTART records no copy");
        FreeText(wide);
    } else {
        SetPropertyText(install, L"PK2RESTART", L"");
        AddToLogLine(&line, L"; PK2RESTART records no copy");
    }
    HeapFree(heap, 0, text);
    HeapFree(heap, 0, earlier);
    return CloseAction(install, &line);
}

// Logs each entry that was not started, and why.
static void LogEntry(void *context, EntryOutcome outcome, const RecordedCopy *copy)
{
    LogLine *line = (LogLine *)context;
    AddToLogLine(line, L"the copy recorded as ");
    AddToLogLine(line, copy->image);
    AddToLogLine(line, L" was ");
    AddToLogLine(line, EntryOutcomeText(outcome));
    AddToLogLine(line, L"; ");
}

// TRUE when the installation ends waiting for a reboot: a file in use is replaced then
// (ReplacedInUseFiles), or an action asked for one. A value that cannot be read counts as a
// reboot: nothing is started from files that may be about to be replaced.
static BOOL RebootPending(MSIHANDLE install)
{
    if (MsiGetMode(install, MSIRUNMODE_REBOOTATEND) || MsiGetMode(install, MSIRUNMODE_REBOOTNOW))
        return TRUE;
    WCHAR *replaced = GetPropertyText(install, L"ReplacedInUseFiles", 8);
    BOOL pending = replaced == NULL || replaced[0] != L'\0';
    FreeText(replaced);
    return pending;
}

// Starts the copies that the record in the property names again (or, after the reboot, puts
// them in the person's RunOnce), logging each that was not started; the restart's result.
static int RestartFromProperty(MSIHANDLE install, const WCHAR *name, BOOL afterReboot, LogLine *line)
{
    char *text = (char *)HeapAlloc(GetProcessHeap(), 0, RESTART_RECORD_LIMIT);
    int result = 1;
    if (text == NULL) {
        AddToLogLine(line, L"out of memory; ");
    } else if (!ReadRecordProperty(install, name, text)) {
        AddToLogLine(line, name);
        AddToLogLine(line, L" holds no record; ");
    } else {
        // Only the registered installation's own image is started.
        char folder[REGISTERED_FOLDER_SIZE];
        ReadRegisteredFolder(folder, sizeof folder);
        RestartReport report = { RECORD_CHECK_EMPTY, 0, { 0 }, LogEntry, line, OpenPersonBindingKey };
        report.afterReboot = afterReboot;
        result = RestartFromRecord(text, folder, &report);
        if (RecordCheckText(report.record)[0] != L'\0') {
            AddToLogLine(line, RecordCheckText(report.record));
            AddToLogLine(line, L"; ");
        }
    }
    if (text != NULL)
        HeapFree(GetProcessHeap(), 0, text);
    return result;
}

// Tells the person, in the package's own words, that a copy will not come back by itself, or
// comes back after the reboot: the property's text, formatted by the installer as a message's
// template and shown by its user interface as an information box (not at all without one).
// Nothing when the package sets no such text.
static void TellThePerson(MSIHANDLE install, const WCHAR *property, LogLine *line)
{
    WCHAR *text = GetPropertyText(install, property, PROPERTY_LIMIT);
    MSIHANDLE record = text != NULL && text[0] != L'\0' ? MsiCreateRecord(0) : 0;
    if (record != 0) {
        MsiRecordSetStringW(record, 0, text);
        // 0 when no user interface shows messages (/qn), else the button chosen.
        if (MsiProcessMessage(install, (INSTALLMESSAGE)(INSTALLMESSAGE_USER | MB_OK | MB_ICONINFORMATION), record) > 0) {
            AddToLogLine(line, L"; the person is told (");
            AddToLogLine(line, property);
            AddToLogLine(line, L")");
        }
        MsiCloseHandle(record);
    }
    FreeText(text);
}

extern "C" UINT __stdcall Pk2RestartPakrel2(MSIHANDLE install)
{
    LogLine line;
    if (MsiGetMode(install, MSIRUNMODE_ROLLBACK)) {
        // The installation failed or was cancelled after the closing: the copies come back to
        // the files the rollback puts back. The record was written into the script as this
        // action's CustomActionData; no property can be set here.
        StartLogLine(&line, L"Pk2RestartPakrel2");
        AddToLogLine(&line, L"the installation rolls back; ");
        int result = RestartFromProperty(install, L"CustomActionData", FALSE, &line);
        AddToLogLine(&line, result == 0 ? L"every copy recorded was started again"
                                        : L"a copy recorded could not be started again");
        WriteLogLine(install, &line);
        return ERROR_SUCCESS; // a rollback goes on whatever came of it
    }
    if (MsiGetMode(install, MSIRUNMODE_SCHEDULED) || MsiGetMode(install, MSIRUNMODE_COMMIT)) {
        // In the script, before the files are in place (or where no reboot can be seen), a
        // restart could start the copies from the files the update replaces.
        StartLogLine(&line, L"Pk2RestartPakrel2");
        AddToLogLine(&line, L"scheduled as a deferred or commit action; it must be an immediate action after "
                            L"InstallFinalize, or a rollback action (Execute=\"rollback\") fed by CustomActionData");
        WriteLogLine(install, &line);
        return ERROR_INSTALL_FAILURE;
    }
    StartLogLine(&line, L"Pk2RestartPakrel2");
    BOOL afterReboot = RebootPending(install);
    if (afterReboot)
        AddToLogLine(&line, L"the installation waits for a reboot to replace files in use, so nothing is started from the "
                            L"files it replaces: the copies are put in the person's RunOnce, to start at their next logon; ");
    int result = RestartFromProperty(install, L"PK2RESTART", afterReboot, &line);
    // Used up: each copy is started once, whatever came of it.
    SetPropertyText(install, L"PK2RESTART", L"");
    if (afterReboot)
        AddToLogLine(&line, result == 0 ? L"every copy recorded starts again after the reboot"
                                        : L"a copy recorded will not start again after the reboot");
    else
        AddToLogLine(&line, result == 0 ? L"every copy recorded was started again"
                                        : L"a copy recorded could not be started again");
    if (result != 0)
        TellThePerson(install, L"PK2RESTARTNOTE", &line);
    else if (afterReboot)
        TellThePerson(install, L"PK2REBOOTNOTE", &line);
    return CloseAction(install, &line);
}
