#pragma once

#include "RawEnum.h"

namespace orvix {

// The processing state of a transcript, stored by its raw value.
class TranscriptionStatus {
public:
    enum Value { pending, processing, completed, failed };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
        QStringView icon;
        bool isActive; // work on the transcript is still outstanding
    };
    static constexpr Row table[] = {
        {pending, u"pending", u"Pending", u"clock", true},
        {processing, u"processing", u"Processing", u"arrow.clockwise", true},
        {completed, u"completed", u"Completed", u"checkmark.circle", false},
        {failed, u"failed", u"Failed", u"exclamationmark.triangle", false},
    };
    ORVIX_RAW_ENUM(TranscriptionStatus)

    QString displayName() const { return row().displayName.toString(); }
    QString icon() const { return row().icon.toString(); }
    bool isActive() const { return row().isActive; }
};

} // namespace orvix
