#pragma once

#include "RawEnum.h"

namespace orvix {

// The ways one transcript can be shown: as recorded, by speaker, as the enhanced text, or as a chat about it.
class TranscriptDisplayMode {
public:
    enum Value { original, diarized, aiEnhanced, chat };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {original, u"original"},
        {diarized, u"diarized"},
        {aiEnhanced, u"aiEnhanced"},
        {chat, u"chat"},
    };
    ORVIX_RAW_ENUM(TranscriptDisplayMode)
};

} // namespace orvix
