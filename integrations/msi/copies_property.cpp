#include "integrations/msi/copies_property.h"
#include "integrations/msi/msi_properties.h"
#include "integrations/shared/exact_text.h"
#include "running/list_copies.h"

int SetCopiesProperty(MSIHANDLE install)
{
    char *list = (char *)HeapAlloc(GetProcessHeap(), 0, COPY_LIST_LIMIT);
    int copies = list != NULL ? ListCopies(list, COPY_LIST_LIMIT) : 0;
    WCHAR *wide = list != NULL ? WideFromAnsi(list, (size_t)lstrlenA(list)) : NULL;
    SetPropertyText(install, L"PK2COPIES", wide != NULL ? wide : L"");
    FreeText(wide);
    FreeText(list);
    return copies;
}
