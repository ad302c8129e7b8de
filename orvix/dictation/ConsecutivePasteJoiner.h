#pragma once

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace orvix {

// Joins a dictation to the one Orvix pasted just before it into the same window, where the text around the
// caret cannot be read (the desktop's accessibility is off, or the application exposes none, or it is a
// terminal): dictations in a row would otherwise run together ("…those" + "had he…"). Only the space is
// decided here; without the field's text nothing else about it is known.
class ConsecutivePasteJoiner {
public:
    // A user dictating in a row pauses to think, to read back or to look something up, for seconds and now and
    // then a minute or two. After a few minutes the caret may have moved, the user may have typed or clicked
    // elsewhere in the window, and a space then would land in the middle of something else; an occasional
    // missing space after such a pause is the smaller harm.
    static constexpr std::chrono::minutes maximumPause{3};

    // The text to paste into `window` at `now`: with a space before it when the previous paste went into the
    // same window at most `maximumPause` earlier, ended with neither a space nor a line break (nor an opening
    // bracket or quote), and `text` begins with neither a space nor closing punctuation. Unchanged otherwise,
    // and always when the window is not known.
    QString joined(const QString& text, std::optional<quint64> window, const QDateTime& now) const;
    // A paste that reached `window` at `at`, the text as pasted.
    void pasted(std::optional<quint64> window, const QString& text, const QDateTime& at);
    // The last paste may not have arrived: the next one starts afresh.
    void forget() { m_previous.reset(); }

private:
    struct Paste {
        quint64 window = 0;
        QString text;
        QDateTime at;
    };
    std::optional<Paste> m_previous;
};

} // namespace orvix
