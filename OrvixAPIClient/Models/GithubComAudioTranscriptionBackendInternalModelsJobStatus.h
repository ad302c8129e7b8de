#pragma once

#include "RawEnum.h"

namespace orvix {

// The state of a backend transcription job, shared by the job records. "completed", "failed" and
// "cancelled" are final. Any other text fails the record that holds it: there is no fallback case.
class GithubComAudioTranscriptionBackendInternalModelsJobStatus {
public:
    enum Value {
        StatusQueued,
        StatusProcessing,
        StatusTranscribing,
        StatusEnhancing,
        StatusCompleted,
        StatusFailed,
        StatusCancelled
    };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {StatusQueued, u"queued"},
        {StatusProcessing, u"processing"},
        {StatusTranscribing, u"transcribing"},
        {StatusEnhancing, u"enhancing"},
        {StatusCompleted, u"completed"},
        {StatusFailed, u"failed"},
        {StatusCancelled, u"cancelled"},
    };
    ORVIX_RAW_ENUM(GithubComAudioTranscriptionBackendInternalModelsJobStatus)
};

} // namespace orvix
