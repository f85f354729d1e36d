#include "integrations/shared/restart_texts.h"

const WCHAR *RecordCheckText(RecordCheck check)
{
    switch (check) {
    case RECORD_CHECK_NOT_WHOLE:
        return L"the record is no whole record of this library's; nothing was started";
    case RECORD_CHECK_UNKNOWN:
        return L"the record was not written by this installer's closing on this computer, or was used already; "
               L"nothing was started";
    case RECORD_CHECK_CHANGED:
        return L"the record was changed after the closing wrote it; nothing was started";
    case RECORD_CHECK_UNCHECKED:
        return L"the record's binding cannot be read; nothing was started";
    default:
        return L"";
    }
}

const WCHAR *EntryOutcomeText(EntryOutcome outcome)
{
    switch (outcome) {
    case ENTRY_STARTED:
        return L"started again";
    case ENTRY_ELSEWHERE:
        return L"refused: that is not the installation's own Pakrel232.exe";
    case ENTRY_FOLDER_GONE:
        return L"refused: the folder it ran in no longer exists";
    case ENTRY_RAN_ELEVATED:
        return L"not started: it ran with administrator rights; start Pakrel2 yourself";
    case ENTRY_NO_SHELL:
        return L"not started: no desktop shell runs to start it as the person who ran it";
    case ENTRY_STILL_RUNNING:
        return L"left alone: it was asked to close and still runs";
    case ENTRY_AFTER_REBOOT:
        return L"put in the person's RunOnce: it starts again at their next logon, after the reboot";
    case ENTRY_NOT_SCHEDULED:
        return L"not started: the update waits for a reboot, and it could not be put in the person's RunOnce; "
               L"start Pakrel2 yourself after the reboot";
    default:
        return L"not started: Windows did not start it";
    }
}
