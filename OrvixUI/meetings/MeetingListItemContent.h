#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// What a meeting list row derives from the texts it is given: the summary on one paragraph, the speaker chips
// (at most three speakers and a "+N" chip for the rest) and the symbol of each speaker's chip.
namespace MeetingListItemContent {

struct SpeakerChip {
    // The symbol of a speaker's chip ("a.circle.fill"); none for the overflow chip.
    std::optional<QString> systemImageName;
    // "+2" on the overflow chip; none on a speaker's.
    std::optional<QString> overflowLabel;
    // The speaker's name, which picks its colour; none for the overflow chip.
    std::optional<QString> speakerName;
    QString helpText;
    bool operator==(const SpeakerChip&) const = default;
};

inline constexpr int maximumSpeakerChips = 3;

// Trimmed, line feeds as spaces, each pair of spaces as one (a single pass: three spaces become two); none when
// nothing is left.
std::optional<QString> normalizedSummary(const std::optional<QString>& summary);
// The participants are the larger of the count (the names' number without one) and the names' number.
QList<SpeakerChip> speakerChips(const QStringList& speakerNames, std::optional<int> participantCount);
// "<initial>.circle.fill" for the speaker's avatar initial (`Speaker::avatarInitial`) in lower case when it is one
// character (a letter, or an unnamed speaker's number below 10), else "person.circle.fill".
QString speakerChipSymbolName(const QString& name);
// The symbol the kit has a drawing for: the lettered circles exist for a to z and 0 to 9 only, the others draw
// the person.
QString drawableSpeakerChipSymbol(const QString& symbolName);

} // namespace MeetingListItemContent

// The row's derived content for QML: `MeetingListItemText.chips(names, count)` gives maps with "symbol",
// "overflowLabel", "speakerName" and "helpText"; `summary(text)` is the normalised summary ("" for none);
// `highlighted(text, search, background, foreground)` the text as rich text with the search phrase marked.
class MeetingListItemText : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QVariantList chips(const QStringList& speakerNames, const QVariant& participantCount) const;
    Q_INVOKABLE QString summary(const QString& summaryText) const;
    Q_INVOKABLE QString highlighted(
        const QString& text, const QString& searchText, const QColor& background, const QColor& foreground) const;
};

} // namespace orvix
