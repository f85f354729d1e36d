// CloseForUpdate: the record is made ready (its binding's key and id) before anything is
// closed, since a copy closed without a record to come back from stays closed; each copy is
// recorded as it closes; the record is bound once the closing is over.
#include "running/close_for_update.h"
#include "running/copy_entry.h"
#include "running/find_copies.h"
#include "running/running_check.h"

// Records the earlier record's copies first, when it is bound to its writer.
static void CarryEarlier(const UpdateCloseRequest *request, RecordWriter *writer, UpdateCloseReport *report)
{
    const char *earlier = request->earlier;
    RecordView view;
    RecordForm form = earlier != NULL ? ReadRecord(earlier, &view) : RECORD_EMPTY;
    if (form == RECORD_EMPTY)
        return;
    if (form != RECORD_WHOLE || UseBinding(earlier, &view, request->personSide) != BINDING_HOLDS) {
        report->earlier = EARLIER_REFUSED;
        return;
    }
    if (!PutEntriesOf(writer, view.entries, view.entriesLength, view.count)) {
        report->earlier = EARLIER_NO_ROOM;
        return;
    }
    report->earlier = EARLIER_KEPT;
    report->carried = view.count;
}

int CloseForUpdate(const UpdateCloseRequest *request, UpdateCloseReport *report)
{
    report->recorded = 0;
    report->asked = 0;
    report->carried = 0;
    report->unreadable = 0;
    report->leftOut = 0;
    report->earlier = EARLIER_NONE;
    report->bound = TRUE;
    CloseRequest closing = { request->unattended, NULL, request->language, request->ownerJudged };
    if (request->record == NULL)
        return CloseRunningCopies(request->installerWindow, &closing);

    if (request->recordSize > 0)
        request->record[0] = '\0';
    RecordBinding binding;
    if (!StartBinding(&binding)) {
        report->bound = FALSE;
        return CopiesRunning() ? 1 : 0; // nothing closed: nothing could come back
    }
    CopyRecording recording;
    recording.recorded = 0;
    recording.asked = 0;
    recording.unreadable = 0;
    recording.leftOut = 0;
    StartRecord(&recording.writer, request->record, request->recordSize);
    CarryEarlier(request, &recording.writer, report);
    closing.record = &recording;
    int running = CloseRunningCopies(request->installerWindow, &closing);
    size_t bound = EndRecord(&recording.writer, binding.id);
    if (bound > 0 && !Bind(&binding, request->record, bound)) {
        request->record[0] = '\0';
        report->bound = FALSE;
    }
    EndBinding(&binding);
    report->recorded = recording.recorded;
    report->asked = recording.asked;
    report->unreadable = recording.unreadable;
    report->leftOut = recording.leftOut;
    return running;
}
