#pragma once

#include "tools/ToolVocabulary.h"

#include <QList>
#include <QString>

namespace orvix {

// A chat's turns as a question about a transcript carries them: a failed answer (one the chat shows opening with
// `failurePrefix`) is no answer, so it goes, and the question it failed on with it, which the new question asks
// again.
inline QList<TranscriptQuestionTurn> answeredTurns(
    const QList<TranscriptQuestionTurn>& turns, const QString& failurePrefix)
{
    QList<TranscriptQuestionTurn> kept;
    for (const TranscriptQuestionTurn& turn : turns) {
        if (!turn.isUser && turn.text.startsWith(failurePrefix)) {
            if (!kept.isEmpty() && kept.last().isUser)
                kept.removeLast();
            continue;
        }
        kept.append(turn);
    }
    return kept;
}

} // namespace orvix
