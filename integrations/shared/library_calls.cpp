#include "library_calls.h"
#include "../../host/script_vars.h"

// The table's three variables: the folder the call reads and rewrites, and the two it writes.
#define FOLDER_VAR "PK2DIR"
#define LIST_VAR "PK2USERLIST"
#define FIRST_VAR "FIRSTUSER"
#define TABLE_SLOTS 3
#define NAME_WIDTH SCRIPT_VAR_KEY_SIZE
// A value slot holds any folder the wide file functions take (32,767 characters of up to two
// bytes each) and as long a list as the library makes.
#define VALUE_WIDTH (256 * 1024)

// The value of the variable whose key is key, or NULL when the table holds none. Every slot the
// call wrote is terminated within its width; the slots it did not write were cleared.
static const char *VarValue(const CallParams *params, const char *key)
{
    for (DWORD i = 0; i < params->VarCount && i < params->MaxVars; ++i) {
        if (lstrcmpA(params->VarNames + (size_t)i * params->NameWidth, key) == 0)
            return params->VarValues + (size_t)i * params->ValueWidth;
    }
    return NULL;
}

BOOL ListUsers(const char *pk2dir, UserList *list)
{
    HANDLE heap = GetProcessHeap();
    CallParams *params = &list->params;
    // Zeroed: the host's own bytes hold nothing. (SecureZeroMemory is written out in place,
    // where a loop or ZeroMemory may become a call of the runtime's memset.)
    SecureZeroMemory(params, sizeof *params);
    params->VarNames = (char *)HeapAlloc(heap, HEAP_ZERO_MEMORY, (size_t)TABLE_SLOTS * NAME_WIDTH);
    params->VarValues = (char *)HeapAlloc(heap, HEAP_ZERO_MEMORY, (size_t)TABLE_SLOTS * VALUE_WIDTH);
    if (params->VarNames == NULL || params->VarValues == NULL) {
        FreeUserList(list);
        return FALSE;
    }
    params->MaxVars = TABLE_SLOTS;
    params->NameWidth = NAME_WIDTH;
    params->ValueWidth = VALUE_WIDTH;
    params->VarCount = 0;
    params->Param = (char *)LIST_VAR;
    list->folder = list->names = list->first = "";
    list->searched = FALSE;
    // A folder longer than its slot would be stored cut, and a cut folder is another folder.
    if (!SetScriptVar(params, FOLDER_VAR, pk2dir))
        return TRUE;

    LoadUserList(params);

    // The call adds the list's variable and FIRSTUSER only when it searched the Users folder.
    const char *folder = VarValue(params, "%" FOLDER_VAR "%");
    const char *names = VarValue(params, "%" LIST_VAR "%");
    const char *first = VarValue(params, "%" FIRST_VAR "%");
    list->folder = folder != NULL ? folder : "";
    list->searched = names != NULL && list->folder[0] != '\0';
    list->names = list->searched ? names : "";
    list->first = list->searched && first != NULL ? first : "";
    return TRUE;
}

void FreeUserList(UserList *list)
{
    HANDLE heap = GetProcessHeap();
    if (list->params.VarNames != NULL)
        HeapFree(heap, 0, list->params.VarNames);
    if (list->params.VarValues != NULL)
        HeapFree(heap, 0, list->params.VarValues);
    list->params.VarNames = NULL;
    list->params.VarValues = NULL;
    list->folder = list->names = list->first = "";
    list->searched = FALSE;
}

int HasOutBaskets(const char *folder)
{
    CallParams params;
    SecureZeroMemory(&params, sizeof params); // no variables: the call reads only Param
    params.Param = (char *)folder;
    return CheckOutBaskets(&params);
}
