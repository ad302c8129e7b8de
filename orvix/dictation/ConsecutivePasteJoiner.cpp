#include "dictation/ConsecutivePasteJoiner.h"

#include "transcription/SmartTextInsertionFormatter.h"

namespace orvix {

QString ConsecutivePasteJoiner::joined(const QString& text, std::optional<quint64> window, const QDateTime& now) const
{
    if (!m_previous || !window || *window != m_previous->window || text.isEmpty())
        return text;
    const qint64 elapsed = m_previous->at.msecsTo(now);
    // A clock set back since the last paste says nothing about how long ago it was.
    if (elapsed < 0 || elapsed > std::chrono::milliseconds(maximumPause).count())
        return text;
    if (!SmartTextInsertionFormatter::needsLeadingSpace(m_previous->text)
        || SmartTextInsertionFormatter::beginsWithoutSpaceBefore(text))
        return text;
    return u' ' + text;
}

void ConsecutivePasteJoiner::pasted(std::optional<quint64> window, const QString& text, const QDateTime& at)
{
    if (!window || text.isEmpty()) {
        m_previous.reset();
        return;
    }
    m_previous = Paste{*window, text, at};
}

} // namespace orvix
