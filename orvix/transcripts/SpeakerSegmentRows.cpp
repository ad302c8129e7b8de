/*
 * Feeds a list view with one row per speaker segment, reading each value only when the view asks
 * for it through `data`. `update` puts a transcript's sorted segments into `m_segments` and sends
 * the change signals; `data` finds the segment by its row and takes the speaker's values from the
 * `m_speakers` cache, which lasts until the next `update`. Call `update` after a change of name,
 * colour or selection too, or the rows on screen keep their old values.
 */
#include "transcripts/SpeakerSegmentRows.h"

#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

namespace orvix {

namespace {

QString segmentRowsIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

} // namespace

SpeakerSegmentRows::SpeakerSegmentRows(std::function<bool(const QUuid&)> isSelected, QObject* parent)
    : QAbstractListModel(parent)
    , m_isSelected(std::move(isSelected))
{
}

SpeakerSegmentRows::~SpeakerSegmentRows() = default;

void SpeakerSegmentRows::update(const std::shared_ptr<Transcript>& transcript)
{
    QList<std::shared_ptr<SpeakerSegment>> segments
        = transcript ? transcript->sortedSpeakerSegments() : QList<std::shared_ptr<SpeakerSegment>>();
    // Must come before either signal: a view may call `data` again as soon as it is told, and
    // would get the old names and colours from the cache.
    m_speakers.clear();
    // The lists hold shared pointers, so this asks whether the segment objects are the same, not
    // whether their contents are equal.
    if (segments == m_segments) {
        // Same rows in the same places: their values may have changed (a text, a speaker, a name, the selection).
        if (!m_segments.isEmpty())
            emit dataChanged(index(0), index(int(m_segments.size()) - 1));
        return;
    }
    beginResetModel();
    m_segments = std::move(segments);
    endResetModel();
}

std::shared_ptr<SpeakerSegment> SpeakerSegmentRows::segmentAt(int row) const
{
    return row >= 0 && row < m_segments.size() ? m_segments.at(row) : nullptr;
}

int SpeakerSegmentRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_segments.size());
}

// The reference points into the hash and holds only until the next insert or clear; `data` copies
// the one string it needs at once.
const SpeakerSegmentRows::SpeakerFields& SpeakerSegmentRows::speakerFields(const SpeakerSegment& segment) const
{
    const std::shared_ptr<Speaker> speaker = segment.speaker();
    // Segments without a speaker share the null key: one entry with an empty `key` and the name
    // and colour of whichever was asked first.
    auto known = m_speakers.find(speaker.get());
    if (known == m_speakers.end()) {
        const QString name = segment.speakerName();
        known = m_speakers.insert(speaker.get(),
            {speaker ? segmentRowsIdText(speaker->id()) : QString(), name, segment.speakerColor().toHex(),
                Speaker::avatarInitial(name)});
    }
    return *known;
}

QVariant SpeakerSegmentRows::data(const QModelIndex& index, int role) const
{
    // An invalid index has row -1, for which `segmentAt` gives null.
    const std::shared_ptr<SpeakerSegment> segment = segmentAt(index.row());
    if (!segment || index.parent().isValid())
        return {};
    switch (role) {
    case idRole:
        return segmentRowsIdText(segment->id());
    case speakerKeyRole:
        return speakerFields(*segment).key;
    case speakerNameRole:
        return speakerFields(*segment).name;
    case speakerColorRole:
        return speakerFields(*segment).color;
    case avatarInitialRole:
        return speakerFields(*segment).letter;
    case startRole:
        return segment->startFormatted();
    case startTimeRole:
        return segment->startTime();
    case textRole:
        return segment->text();
    case isSelectedRole:
        return m_isSelected && m_isSelected(segment->id());
    default:
        return {};
    }
}

QHash<int, QByteArray> SpeakerSegmentRows::roleNames() const
{
    return {
        {idRole, "id"},
        {speakerKeyRole, "speakerKey"},
        {speakerNameRole, "speakerName"},
        {speakerColorRole, "speakerColor"},
        {avatarInitialRole, "avatarInitial"},
        {startRole, "start"},
        {startTimeRole, "startTime"},
        {textRole, "text"},
        {isSelectedRole, "isSelected"},
    };
}

} // namespace orvix
