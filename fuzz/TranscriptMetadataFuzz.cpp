// A transcript's metadata document as the store hands it back (written by any earlier build): every reader of
// it, then a write over it.

#include "FuzzSupport.h"
#include "transcripts/Transcript.h"

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    auto transcript = std::make_shared<Transcript>();
    transcript->setMetadataJson(fuzz::bytesOf(data, size));
    (void)transcript->mediaDurationSeconds();
    (void)transcript->formattedMediaDuration();
    (void)transcript->meetingNotesText();
    (void)transcript->meetingScratchNotes();
    (void)transcript->meetingNotesGeneratedAt();
    (void)transcript->meetingNotesEditedAt();
    (void)transcript->meetingTypeNameSnapshot();
    (void)transcript->meetingTypePromptSnapshot();
    (void)transcript->hasMeetingNotes();
    (void)transcript->resolvedMeetingType({});
    transcript->setMeetingScratchNotes(QStringLiteral("notes"));
    transcript->setMediaDurationSeconds(12.5);
    if (transcript->meetingScratchNotes() != QStringLiteral("notes"))
        std::abort(); // a value just written reads back, whatever the document held before
    return 0;
}
