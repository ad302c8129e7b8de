#pragma once

#include "RawEnum.h"

namespace orvix {

// The kind of a model.
class AIModelType {
public:
    enum Value { llm, transcription };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
    };
    static constexpr Row table[] = {
        {llm, u"llm", u"AI"},
        {transcription, u"transcription", u"Voice"},
    };
    ORVIX_RAW_ENUM(AIModelType)

    QString displayName() const { return row().displayName.toString(); }
};

} // namespace orvix
