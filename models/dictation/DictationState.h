#pragma once

#include "RawEnum.h"

namespace orvix {

// The states of one dictation session. Where it is stored (the shared
// dictation state), its raw value text is stored.
class DictationState {
public:
    enum Value { idle, recording, transcribing, postProcessing, paused, error };
    struct Row {
        Value value;
        QStringView rawValue;
        bool isActive;
    };
    static constexpr Row table[] = {
        {idle, u"idle", false},
        {recording, u"recording", true},
        {transcribing, u"transcribing", true},
        {postProcessing, u"postProcessing", true},
        {paused, u"paused", true},
        {error, u"error", false},
    };
    ORVIX_RAW_ENUM(DictationState)

    bool isActive() const { return row().isActive; }
};

} // namespace orvix
