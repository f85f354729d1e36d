// The library's exports: each reads what it needs of the host's parameter block, calls a typed
// check that knows nothing of the block, and writes the script's variables on its way out.
#include "host/chkpk2.h"
#include "base/bounded_text.h"
#include "host/script_vars.h"
#include "running/find_copies.h"
#include "running/list_copies.h"
#include "running/close_for_update.h"
#include "running/restart_from_record.h"
#include "running/running_check.h"
#include "users/app_folder.h"
#include "users/out_baskets.h"
#include "users/user_list.h"

// The application folder as PK2DIR or the registration gives it: a registered folder always
// fits, and PK2DIR as long as its value slot holds, up to the longest path the platform takes
// (32,767 characters of up to two bytes each).
#define FOLDER_SIZE 256
#define FOLDER_LIMIT (2 * 32767 + 1)

extern "C" int WINAPI CheckPakrel2Loaded(CallParams *params)
{
    (void)params; // the block is not used; any value, null included, will do
    return CheckRunningCopies(NULL, 0);
}

extern "C" int WINAPI IsPakrel2Running(CallParams *params)
{
    (void)params; // the block is not used; any value, null included, will do
    return CopiesRunning() ? 1 : 0;
}

// The variable that holds the record of the copies ClosePakrel2 closed.
#define RESTART_VAR "PK2RESTART"

// TRUE when text is word, its letters in any case; word is in lower case.
static BOOL IsWord(const char *text, const char *word)
{
    for (; *word != '\0'; ++text, ++word)
        if ((*text | 0x20) != *word)
            return FALSE;
    return *text == '\0';
}

// The record's buffer for the host's value slot: the record is never longer than the slot
// holds, terminator included.
static size_t RecordSize(const CallParams *params)
{
    return params->ValueWidth < RESTART_RECORD_LIMIT ? params->ValueWidth : RESTART_RECORD_LIMIT;
}

// The language the script asks the dialog to speak: PK2LANG, a language id in decimal as NSIS's
// $LANGUAGE holds it. 0, for the calling thread's UI language, when it is absent, empty or not
// such a number.
static LANGID ScriptLanguage(const CallParams *params)
{
    char text[8];
    // Bounded by the buffer; a longer value is no language id.
    if (params == NULL || !GetScriptVar(params, "PK2LANG", text, sizeof text) || text[0] == '\0')
        return 0;
    DWORD language = 0;
    for (const char *digit = text; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9')
            return 0;
        language = language * 10 + (DWORD)(*digit - '0');
    }
    return language <= 0xFFFF ? (LANGID)language : 0;
}

extern "C" int WINAPI ClosePakrel2(CallParams *params)
{
    const char *how = params != NULL && params->Param != NULL ? params->Param : "";
    UpdateCloseRequest request = { FALSE, ScriptLanguage(params), NULL, NULL, 0, NULL, NULL, FALSE };
    if (IsWord(how, "quiet"))
        request.unattended = TRUE;
    else if (how[0] != '\0' && !IsWord(how, "ask"))
        return 2;
    // Without a block there is nowhere to write the record, and the copies are closed as the
    // check closes them. With one, a copy is closed only when its entry fits the record (a slot
    // of no width holds none); without memory for the record nothing is closed, since nothing
    // could come back.
    HANDLE heap = GetProcessHeap();
    size_t size = params != NULL ? RecordSize(params) + (params->ValueWidth == 0) : 0;
    request.record = size > 0 ? (char *)HeapAlloc(heap, 0, size) : NULL;
    request.recordSize = size;
    // A record an earlier closing of this script left in PK2RESTART keeps its copies: a script
    // that closes twice before it restarts loses none. The library believes it only when its
    // binding holds; a value cut to fit the buffer is no record.
    char *earlier = size > 0 ? (char *)HeapAlloc(heap, 0, size) : NULL;
    if (earlier != NULL && GetScriptVar(params, RESTART_VAR, earlier, size))
        request.earlier = earlier;
    int result;
    if (size > 0 && (request.record == NULL || earlier == NULL)) {
        // Nothing closed, and a record an earlier closing left stays where it is; without one the
        // variable is written empty, as after a closing that closed nothing. (A one-byte read is
        // whole only for an empty or absent value.)
        result = CopiesRunning() ? 1 : 0;
        char none[1];
        if (GetScriptVar(params, RESTART_VAR, none, sizeof none))
            SetScriptVar(params, RESTART_VAR, "");
    } else {
        UpdateCloseReport report;
        result = CloseForUpdate(&request, &report);
        SetScriptVar(params, RESTART_VAR, request.record != NULL ? request.record : "");
    }
    if (earlier != NULL)
        HeapFree(heap, 0, earlier);
    if (request.record != NULL)
        HeapFree(heap, 0, request.record);
    return result;
}

extern "C" int WINAPI RestartPakrel2(CallParams *params)
{
    if (params == NULL)
        return 0; // nothing recorded
    HANDLE heap = GetProcessHeap();
    size_t size = params->ValueWidth > 0 ? RecordSize(params) : 1;
    size_t folderSize = params->ValueWidth < FOLDER_SIZE ? FOLDER_SIZE : params->ValueWidth < FOLDER_LIMIT ? params->ValueWidth : FOLDER_LIMIT;
    char *text = (char *)HeapAlloc(heap, 0, size);
    char *folder = (char *)HeapAlloc(heap, 0, folderSize);
    int result = 1; // a record that cannot be read starts nothing
    if (text != NULL && folder != NULL) {
        // The installation whose image may start: PK2DIR when the script passes a folder, else
        // the registered one. A folder cut to fit is none.
        char registered[REGISTERED_FOLDER_SIZE];
        const char *settled = "";
        BOOL whole = GetScriptVar(params, "PK2DIR", folder, folderSize);
        if (folder[0] == '\0') {
            folder[0] = '0';
            folder[1] = '\0';
        } else if (!whole && !AsksForRegisteredFolder(folder)) {
            folder[0] = '\0';
        }
        SettleAppFolder(folder, registered, &settled);
        // A value cut to fit the buffer is no whole record, and starts nothing.
        // Param "reboot": the update waits for a reboot, and the copies start after it.
        RestartReport report = { RECORD_CHECK_EMPTY, 0, { 0 }, NULL, NULL, NULL,
                                 params->Param != NULL && IsWord(params->Param, "reboot") };
        if (GetScriptVar(params, RESTART_VAR, text, size))
            result = RestartFromRecord(text, settled, &report);
    }
    if (folder != NULL)
        HeapFree(heap, 0, folder);
    if (text != NULL)
        HeapFree(heap, 0, text);
    // Each copy is started once: the record is used up, whatever came of it.
    SetScriptVar(params, RESTART_VAR, "");
    return result;
}

extern "C" int WINAPI CheckOutBaskets(CallParams *params)
{
    if (params == NULL || params->Param == NULL)
        return 0;
    // A users folder that cannot be searched holds no out-basket that could be found.
    return FindOutBasket(params->Param) == OUT_BASKETS_FOUND ? 1 : 0;
}

// Lists the users of the folder into the variable named by Param and FIRSTUSER; neither is
// written when its Users folder cannot be searched. The list can never be longer than the
// host's value slot holds, so it is made no larger; a first name that the slot cannot hold whole
// is left out, as it is from the list.
static void WriteUserList(CallParams *params, const char *folder, HANDLE heap)
{
    UserList list;
    list.size = params->ValueWidth < USER_LIST_LIMIT ? params->ValueWidth : USER_LIST_LIMIT;
    if (list.size == 0)
        list.size = 1;
    list.text = (char *)HeapAlloc(heap, 0, list.size);
    if (list.text == NULL)
        return; // without room to list anybody: as a search that cannot start
    if (ListFolderUsers(folder, &list)) {
        SetScriptVar(params, params->Param, list.text);
        char first[USER_NAME_SIZE];
        // Fits: a name in the list is one a search delivered, shorter than USER_NAME_SIZE.
        TextCopyCut(first, sizeof first, list.text, list.firstLength);
        SetScriptVar(params, "FIRSTUSER", first);
    }
    HeapFree(heap, 0, list.text);
}

extern "C" int WINAPI LoadUserList(CallParams *params)
{
    if (params == NULL)
        return 0;

    HANDLE heap = GetProcessHeap();
    size_t folderSize = FOLDER_SIZE;
    if (params->ValueWidth > folderSize)
        folderSize = params->ValueWidth < FOLDER_LIMIT ? params->ValueWidth : FOLDER_LIMIT;
    char *folder = (char *)HeapAlloc(heap, 0, folderSize);
    if (folder == NULL)
        return 0; // no folder to search: as a folder that cannot be searched

    // A PK2DIR that does not fit the folder buffer names a folder that cannot be searched,
    // unless it asks for the registered folder, which only its first character says.
    BOOL folderWhole = GetScriptVar(params, "PK2DIR", folder, folderSize);
    char registered[REGISTERED_FOLDER_SIZE];
    const char *settled;
    if (SettleAppFolder(folder, registered, &settled) != FOLDER_GIVEN) {
        // A registration that cannot be read (or does not fit) gives the empty folder. A folder
        // that PK2DIR's slot cannot hold whole is none: cut, it would name another folder, and
        // the script would work on that one afterwards.
        if (!SetScriptVar(params, "PK2DIR", settled)) {
            registered[0] = '\0';
            SetScriptVar(params, "PK2DIR", registered);
        }
        folderWhole = TRUE;
    }
    if (folderWhole)
        WriteUserList(params, settled, heap);
    HeapFree(heap, 0, folder);
    return 0;
}

extern "C" int WINAPI ListPakrel2Copies(CallParams *params)
{
    // Without a variable to write, the copies are only counted.
    if (params == NULL || params->Param == NULL || params->Param[0] == '\0')
        return ListCopies(NULL, 0);
    // The list can never be longer than the host's value slot holds, so it is made no larger.
    size_t size = params->ValueWidth < COPY_LIST_LIMIT ? params->ValueWidth : COPY_LIST_LIMIT;
    HANDLE heap = GetProcessHeap();
    char *list = size > 0 ? (char *)HeapAlloc(heap, 0, size) : NULL;
    if (list == NULL) {
        // No room for a line: the list is written empty, as one cut before its first line, so
        // that a list of an earlier call is never read as this one's.
        SetScriptVar(params, params->Param, "");
        return ListCopies(NULL, 0);
    }
    int copies = ListCopies(list, size);
    SetScriptVar(params, params->Param, list);
    HeapFree(heap, 0, list);
    return copies;
}
