#include "transcripts/TranscriptSortOrder.h"

#include "modes/TranscriptionMode.h"

#include <algorithm>

namespace orvix {

namespace {
// Code point by code point: QString's own comparison is by UTF-16 unit, which orders characters beyond the
// basic plane wrongly against those of the upper private-use block.
bool modeNameCodePointLess(const QString& a, const QString& b)
{
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}
} // namespace

QList<std::shared_ptr<TranscriptionMode>> TranscriptModeOrder::byName(QList<std::shared_ptr<TranscriptionMode>> modes)
{
    std::stable_sort(modes.begin(), modes.end(),
        [](const auto& a, const auto& b) { return modeNameCodePointLess(a->name(), b->name()); });
    return modes;
}

QList<std::shared_ptr<TranscriptionMode>> TranscriptModeOrder::byRecentUse(
    QList<std::shared_ptr<TranscriptionMode>> modes)
{
    std::stable_sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) {
        const std::optional<QDateTime> x = a->lastUsed();
        const std::optional<QDateTime> y = b->lastUsed();
        if (x && y)
            return *x > *y;
        if (x || y)
            return bool(x);
        return modeNameCodePointLess(a->name(), b->name());
    });
    return modes;
}

} // namespace orvix
