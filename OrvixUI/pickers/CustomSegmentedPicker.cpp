/*
 * Turns option values of mixed types into segment titles and symbols, and finds which option
 * equals the selection. Options and selection both pass through optionvalues::plain when set, so
 * the index search compares values in the same form. Labels are not stored: segments() builds them
 * afresh on each read. Choosing a segment sends the stored option out through `activated` and
 * leaves the selection alone, so the selected index moves once the caller sets a new one.
 */
#include "pickers/CustomSegmentedPicker.h"

#include "pickers/OptionValues.h"

#include "modes/SummarizerSettings.h"
#include "transcripts/TranscriptDisplayMode.h"

#include <QJSValue>
#include <QMetaProperty>
#include <QVariantMap>

namespace orvix {

namespace {

struct DisplayModeSegment {
    TranscriptDisplayMode::Value mode;
    QStringView title;
    QStringView icon;
};

constexpr DisplayModeSegment displayModeSegments[] = {
    {TranscriptDisplayMode::original, u"Original", u"waveform"},
    {TranscriptDisplayMode::diarized, u"Speakers", u"person.2.fill"},
    {TranscriptDisplayMode::aiEnhanced, u"Enhanced", u"sparkles"},
    {TranscriptDisplayMode::chat, u"AI Chat", u"bubble.left.and.bubble.right"},
};

// Each case is wrapped whole, so the QVariant keeps E as its type; customSegmentedPickerLabel
// picks its label by that exact type.
template <class E>
QVariantList segmentedPickerCases()
{
    QVariantList options;
    for (const E& value : E::allCases())
        options.append(QVariant::fromValue(value));
    return options;
}

} // namespace

CustomSegmentedPickerLabel customSegmentedPickerLabel(const QVariant& given)
{
    const QVariant option = optionvalues::plain(given);
    // The title decides here: an option with an icon but no title goes on to the type checks
    // below.
    if (const std::optional<QString> title = optionvalues::text(optionvalues::member(option, "title"))) {
        std::optional<QString> icon = optionvalues::text(optionvalues::member(option, "icon"));
        if (icon && icon->isEmpty())
            icon.reset();
        return {*title, icon};
    }
    if (option.metaType() == QMetaType::fromType<SummarizerSummaryLength>())
        return {option.value<SummarizerSummaryLength>().displayName(), std::nullopt};
    if (option.metaType() == QMetaType::fromType<TranscriptDisplayMode>()) {
        const TranscriptDisplayMode mode = option.value<TranscriptDisplayMode>();
        // A mode with no row in the table leaves the loop unlabelled and ends at the plain
        // description below.
        for (const DisplayModeSegment& segment : displayModeSegments) {
            if (segment.mode == mode.value())
                return {segment.title.toString(), segment.icon.toString()};
        }
    }
    if (option.metaType() == QMetaType::fromType<SummarizerWindowPosition>())
        return {option.value<SummarizerWindowPosition>().rawValue(), std::nullopt};
    return {option.toString(), std::nullopt};
}

CustomSegmentedPickerModel::CustomSegmentedPickerModel(QObject* parent) : QObject(parent) { }

void CustomSegmentedPickerModel::setOptions(const QVariantList& options)
{
    m_options.clear();
    m_options.reserve(options.size());
    for (const QVariant& option : options)
        m_options.append(optionvalues::plain(option));
    // Sent even when the new options equal the old ones. All four properties notify through this
    // signal, so bindings to the segments and the index are read again too.
    emit changed();
}

void CustomSegmentedPickerModel::setSelection(const QVariant& selection)
{
    m_selection = optionvalues::plain(selection);
    emit changed();
}

QVariantList CustomSegmentedPickerModel::segments() const
{
    QVariantList segments;
    segments.reserve(m_options.size());
    for (const QVariant& option : m_options) {
        const CustomSegmentedPickerLabel label = customSegmentedPickerLabel(option);
        segments.append(QVariantMap{{"title", label.title}, {"icon", label.icon.value_or(QString())}});
    }
    return segments;
}

int CustomSegmentedPickerModel::selectedIndex() const
{
    // Answered before the search because two invalid QVariants compare equal: with an invalid
    // option at row 0 and no selection, the search would return 0.
    if (!m_selection.isValid())
        return -1;
    return int(m_options.indexOf(m_selection));
}

void CustomSegmentedPickerModel::choose(int index)
{
    // An index outside the list is ignored. With three options, 2 sends the last one and 3 sends
    // nothing.
    if (index < 0 || index >= m_options.size())
        return;
    emit activated(m_options.at(index));
}

QVariantList SegmentedPickerOptions::summaryLengths()
{
    return segmentedPickerCases<SummarizerSummaryLength>();
}

QVariantList SegmentedPickerOptions::summaryWindowPositions()
{
    return segmentedPickerCases<SummarizerWindowPosition>();
}

QVariantList SegmentedPickerOptions::transcriptDisplayModes()
{
    return segmentedPickerCases<TranscriptDisplayMode>();
}

} // namespace orvix
