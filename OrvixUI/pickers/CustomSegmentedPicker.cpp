#include "pickers/CustomSegmentedPicker.h"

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

// QML hands JavaScript objects over as QJSValues: their plain form (a map, a list, a text) compares by value.
QVariant segmentedPickerPlain(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}

// The named member of an option: a map's key, a QObject's property, a gadget's property; invalid when none.
QVariant segmentedPickerMember(const QVariant& option, const char* name)
{
    if (option.metaType().id() == QMetaType::QVariantMap)
        return option.toMap().value(QString::fromLatin1(name));
    if (option.metaType().flags().testFlag(QMetaType::PointerToQObject)) {
        const QObject* object = option.value<QObject*>();
        return object ? object->property(name) : QVariant();
    }
    if (const QMetaObject* gadget = option.metaType().metaObject()) {
        const int index = gadget->indexOfProperty(name);
        if (index >= 0)
            return gadget->property(index).readOnGadget(option.constData());
    }
    return {};
}

std::optional<QString> segmentedPickerText(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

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
    const QVariant option = segmentedPickerPlain(given);
    if (const std::optional<QString> title = segmentedPickerText(segmentedPickerMember(option, "title"))) {
        std::optional<QString> icon = segmentedPickerText(segmentedPickerMember(option, "icon"));
        if (icon && icon->isEmpty())
            icon.reset();
        return {*title, icon};
    }
    if (option.metaType() == QMetaType::fromType<SummarizerSummaryLength>())
        return {option.value<SummarizerSummaryLength>().displayName(), std::nullopt};
    if (option.metaType() == QMetaType::fromType<TranscriptDisplayMode>()) {
        const TranscriptDisplayMode mode = option.value<TranscriptDisplayMode>();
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
        m_options.append(segmentedPickerPlain(option));
    emit changed();
}

void CustomSegmentedPickerModel::setSelection(const QVariant& selection)
{
    m_selection = segmentedPickerPlain(selection);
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
    if (!m_selection.isValid())
        return -1;
    return int(m_options.indexOf(m_selection));
}

void CustomSegmentedPickerModel::choose(int index)
{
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
