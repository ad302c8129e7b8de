/*
 * Lets a user edit the speaker segments of the transcript it holds, changing the records in memory
 * first and then handing them to the saver. Text, picker and bulk edits go through save(), which
 * on success asks for the transcript sync, refreshes the rows and emits edited(). The names sheet
 * keeps a separate draft and writes it to the records in saveNames(). Selection, hover and the
 * edit button are kept as segment ids, so they have to be pruned or reset when the segments or the
 * transcript change. Delayed reveals of the edit button are cancelled by raising a shared
 * generation number.
 */
#include "transcripts/SpeakerEditingModel.h"

#include "dictation/DelayScheduler.h"
#include "library/RecordSaver.h"
#include "logging/AppLogger.h"
#include "notifications/ToastManager.h"
#include "store/ModelContext.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptLookup.h"

#include <QHash>

#include <QRegularExpression>

#include <algorithm>

namespace orvix {

namespace {

const Logger& speakerEditingLog()
{
    static const Logger logger(QStringLiteral("TranscriptsView"));
    return logger;
}

// Ids leave the model as text without braces. QUuid's string constructor reads that form back, so
// the same text can be passed to the methods that take a segment or speaker id.
QString speakerEditingIdText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces);
}

// The names sheet's key for a speaker, built from its number: speaker 3 gives "speaker_3".
// speakerNumber() turns it back. It is not the id text that speaker() expects.
QString speakerEditingKey(const Speaker& speaker)
{
    return QStringLiteral("speaker_") + QString::number(speaker.speakerId());
}

QString speakerEditingSegmentsWord(qsizetype count)
{
    return count == 1 ? QStringLiteral("segment") : QStringLiteral("segments");
}

} // namespace

// The rows ask this model whether a segment is selected, through a callback that captures this.
// m_rows is declared after m_selected, so it is built later and destroyed earlier, and the set
// outlives the callback.
SpeakerEditingModel::SpeakerEditingModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(std::move(dependencies))
    , m_rows(std::make_unique<SpeakerSegmentRows>([this](const QUuid& id) { return m_selected.contains(id); }))
{
}

SpeakerEditingModel::~SpeakerEditingModel() = default;

void SpeakerEditingModel::setTranscript(const std::shared_ptr<Transcript>& transcript)
{
    // Null never counts as the same transcript, so clearing the transcript takes the reset path
    // too. The same id with a fresh object keeps the selection, the hover and the names draft.
    const bool same = transcript && m_transcript && transcript->id() == m_transcript->id();
    m_transcript = transcript;
    if (!same) {
        m_isSelecting = false;
        m_selected.clear();
        m_hovered.reset();
        // A reveal still waiting for a row of the previous transcript finds another number and
        // does nothing.
        ++m_revealGeneration;
        setActiveEditButton(std::nullopt);
        m_names.clear();
        m_isSavingNames = false;
        emit transcriptChanged();
        emit selectionChanged();
        emit namesChanged();
        emit draftChanged();
    }
    announceChanged();
}

QString SpeakerEditingModel::transcriptIdText() const
{
    return m_transcript ? speakerEditingIdText(m_transcript->id()) : QString();
}

void SpeakerEditingModel::setTranscriptIdText(const QString& id)
{
    // Setting the id already held returns before any fetch, so a repeated binding write costs
    // nothing and resets nothing.
    if (m_transcript && m_transcript->id() == QUuid(id))
        return;
    setTranscript(fetchTranscript(m_dependencies.context, id));
}

void SpeakerEditingModel::refresh()
{
    dropVanishedSelection();
    announceChanged();
}

// Keeps only the selected ids the transcript still has, and takes the edit button from a row that
// is gone. It leaves announcing the rows to its callers, which do so right afterwards.
void SpeakerEditingModel::dropVanishedSelection()
{
    if (!m_transcript)
        return;
    QSet<QUuid> present;
    for (const std::shared_ptr<SpeakerSegment>& s : m_transcript->speakerSegments())
        present.insert(s->id());
    // The copy lets selectionChanged go out only when an id really left the set.
    const QSet<QUuid> before = m_selected;
    m_selected.intersect(present);
    if (m_selected != before)
        emit selectionChanged();
    if (m_activeEditButton && !present.contains(*m_activeEditButton))
        setActiveEditButton(std::nullopt);
}

void SpeakerEditingModel::announceChanged()
{
    // The rows are updated before the signal, so whoever handles changed() reads them in step with
    // the transcript.
    m_rows->update(m_transcript);
    emit changed();
}

QVariantList SpeakerEditingModel::speakers() const
{
    QVariantList list;
    if (!m_transcript)
        return list;
    for (const std::shared_ptr<Speaker>& s : m_transcript->sortedSpeakers())
        list.append(QVariantMap{{QStringLiteral("id"), speakerEditingIdText(s->id())},
            {QStringLiteral("name"), s->displayName()}, {QStringLiteral("color"), s->color().toHex()}});
    return list;
}

bool SpeakerEditingModel::hasSpeakerIdentification() const
{
    return m_transcript && m_transcript->hasSpeakerIdentification();
}

QString SpeakerEditingModel::speakerCountText() const
{
    return m_transcript ? QString::number(m_transcript->speakerCount()) + QStringLiteral(" speakers") : QString();
}

// Text that is no valid UUID parses to the null id and is refused before the scan. A result other
// than null also proves that m_transcript is set, which addSpeaker() relies on.
std::shared_ptr<SpeakerSegment> SpeakerEditingModel::segment(const QString& id) const
{
    const QUuid uuid(id);
    if (!m_transcript || uuid.isNull())
        return nullptr;
    for (const std::shared_ptr<SpeakerSegment>& s : m_transcript->speakerSegments()) {
        if (s->id() == uuid)
            return s;
    }
    return nullptr;
}

// Looks a speaker up by its UUID text, as given out by speakers() and pickerRows(). A names sheet
// key such as "speaker_3" does not parse as a UUID and gives null.
std::shared_ptr<Speaker> SpeakerEditingModel::speaker(const QString& key) const
{
    const QUuid uuid(key);
    if (!m_transcript || uuid.isNull())
        return nullptr;
    for (const std::shared_ptr<Speaker>& s : m_transcript->speakers()) {
        if (s->id() == uuid)
            return s;
    }
    return nullptr;
}

// Lists the transcript, then its speakers, then its segments, as they are at the moment of the
// call. An edit that takes segments out of the transcript must therefore call this first, as
// mergeSelectedSegments() does.
QList<std::shared_ptr<store::PersistentModel>> SpeakerEditingModel::touchedRecords() const
{
    QList<std::shared_ptr<store::PersistentModel>> records;
    if (!m_transcript)
        return records;
    records << m_transcript;
    for (const std::shared_ptr<Speaker>& s : m_transcript->speakers())
        records << s;
    for (const std::shared_ptr<SpeakerSegment>& s : m_transcript->speakerSegments())
        records << s;
    return records;
}

// Callers change the records first and then come here. An empty success text means no toast, which
// suits small edits such as a text change. False means the store refused and the error toast has
// already been shown, so callers need not report it again.
bool SpeakerEditingModel::save(const QList<std::shared_ptr<store::PersistentModel>>& records, const QString& success)
{
    const bool saved = m_dependencies.saver.save(records, QStringLiteral("Couldn't Save Speaker Edits"));
    if (!saved) {
        speakerEditingLog().error(QStringLiteral("Failed to save diarized segment edits"));
        m_dependencies.toasts.show(ToastType::error, QStringLiteral("Failed to save diarized transcript edits."), 2.0);
        // The selection is pruned before the rows are read again, so they do not reflect ids the
        // transcript no longer holds.
        dropVanishedSelection();
        announceChanged();
        return false;
    }
    if (!success.isEmpty())
        m_dependencies.toasts.show(ToastType::success, success, 2.0);
    // The sync callback is optional: an empty std::function would throw when called, hence the
    // test.
    if (m_dependencies.scheduleEditedTranscriptSync && m_transcript)
        m_dependencies.scheduleEditedTranscriptSync(m_transcript);
    announceChanged();
    emit edited();
    return true;
}

// Counts the runs between whitespace, so "  two  words " gives 2, blank text gives 0 and a dash
// standing alone counts as a word. The pattern is static, so it is built once.
int SpeakerEditingModel::wordCount(const QString& text)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    return int(text.split(whiteSpace, Qt::SkipEmptyParts).size());
}

bool SpeakerEditingModel::saveSegmentText(const QString& segmentId, const QString& text)
{
    const std::shared_ptr<SpeakerSegment> s = segment(segmentId);
    if (!s)
        return false;
    s->setText(text);
    s->setWordCount(wordCount(text));
    return save({s}, {});
}

// Hover.

void SpeakerEditingModel::setActiveEditButton(const std::optional<QUuid>& id)
{
    // Signals only on a real change, so callers can clear the button freely without checking
    // first.
    if (m_activeEditButton == id)
        return;
    m_activeEditButton = id;
    emit activeEditButtonChanged();
}

QString SpeakerEditingModel::activeEditButtonSegmentIdText() const
{
    return m_activeEditButton ? speakerEditingIdText(*m_activeEditButton) : QString();
}

void SpeakerEditingModel::rowHoverEntered(const QString& segmentId, bool isEditing)
{
    const QUuid id(segmentId);
    m_hovered = id;
    // The number rises even when no reveal follows, so entering a row during selection or editing
    // still cancels the reveal of the row before it.
    const quint64 generation = ++m_revealGeneration;
    if (m_isSelecting || isEditing)
        return;
    m_dependencies.scheduler.after(editButtonShowDelay, this, [this, id, generation] {
        // A reveal counts only if the pointer is still resting on its row. Say row A is entered at
        // 0 ms with number 1 and row B at 100 ms with number 2: at 180 ms A's callback sees 2 and
        // stops, and at 280 ms B's button shows. The selection test is needed because
        // enterSelectionMode() does not raise the number.
        if (generation != m_revealGeneration || m_hovered != id || m_isSelecting)
            return;
        setActiveEditButton(id);
    });
}

void SpeakerEditingModel::rowHoverExited(const QString& segmentId, bool isEditing)
{
    const QUuid id(segmentId);
    // The exit of one row may arrive after the next row was entered. The hover then already
    // belongs to the new row, and its pending reveal must survive.
    if (m_hovered == id) {
        m_hovered.reset();
        ++m_revealGeneration;
    }
    if (!isEditing && m_activeEditButton == id)
        setActiveEditButton(std::nullopt);
}

void SpeakerEditingModel::beginEditing(const QString& segmentId)
{
    // Cancels a pending reveal, which could otherwise move the button away from the row being
    // edited.
    ++m_revealGeneration;
    setActiveEditButton(QUuid(segmentId));
}

void SpeakerEditingModel::endEditing(const QString& segmentId, bool isHovered)
{
    if (!isHovered && m_activeEditButton == QUuid(segmentId))
        setActiveEditButton(std::nullopt);
}

void SpeakerEditingModel::windowDeactivated(const QString& editingSegmentId)
{
    m_hovered.reset();
    ++m_revealGeneration;
    // With no editing row, any shown button goes. Otherwise the button stays only if it belongs to
    // the row being edited.
    if (m_activeEditButton && (editingSegmentId.isEmpty() || QUuid(editingSegmentId) != *m_activeEditButton))
        setActiveEditButton(std::nullopt);
}

void SpeakerEditingModel::play(const QString& segmentId)
{
    if (const std::shared_ptr<SpeakerSegment> s = segment(segmentId))
        emit seekRequested(s->startTime());
}

// The picker.

QVariantList SpeakerEditingModel::pickerRows(const QString& segmentId) const
{
    QVariantList list;
    if (!m_transcript)
        return list;
    const std::shared_ptr<SpeakerSegment> s = segment(segmentId);
    // An unknown segment, or one without a speaker, still gets the full list, with no row marked
    // as current.
    const std::shared_ptr<Speaker> current = s ? s->speaker() : nullptr;
    // Sorting works on a local list, so the transcript's own order of speakers stays as it is.
    QList<std::shared_ptr<Speaker>> ordered = m_transcript->speakers();
    std::stable_sort(
        ordered.begin(), ordered.end(), [](const std::shared_ptr<Speaker>& a, const std::shared_ptr<Speaker>& b) {
            return a->displayOrder() < b->displayOrder();
        });
    for (const std::shared_ptr<Speaker>& speaker : ordered)
        list.append(QVariantMap{{QStringLiteral("id"), speakerEditingIdText(speaker->id())},
            {QStringLiteral("name"), speaker->displayName()}, {QStringLiteral("color"), speaker->color().toHex()},
            {QStringLiteral("isCurrent"), current && current->id() == speaker->id()}});
    return list;
}

// Both ids are looked up before anything changes, so an unknown one leaves the segment untouched
// and saves nothing.
bool SpeakerEditingModel::chooseSpeaker(const QString& segmentId, const QString& speakerKey)
{
    const std::shared_ptr<SpeakerSegment> s = segment(segmentId);
    const std::shared_ptr<Speaker> chosen = speaker(speakerKey);
    if (!s || !chosen)
        return false;
    s->setSpeaker(chosen);
    return save(touchedRecords(), {});
}

// The returned text covers only what is wrong with the name. An unknown speaker and an unchanged
// name also return empty without a save, and a refusal by the store is reported by the toast in
// save().
QString SpeakerEditingModel::renameSpeaker(const QString& speakerKey, const QString& name)
{
    const std::shared_ptr<Speaker> s = speaker(speakerKey);
    if (!s)
        return {};
    if (name.isEmpty())
        return QStringLiteral("A speaker needs a name");
    // size() counts UTF-16 units, so 100 pass and 101 are refused, and a character outside the
    // basic plane, such as most emoji, counts as two.
    if (name.size() > maximumSpeakerNameLength)
        return QStringLiteral("A name has at most %1 characters").arg(maximumSpeakerNameLength);
    if (s->displayName() == name)
        return {};
    s->updateDisplayName(name);
    save({s}, {});
    return {};
}

// Needs a transcript, which the callers make sure of. The new speaker is inserted and linked but
// not saved, so the caller has to save afterwards.
std::shared_ptr<Speaker> SpeakerEditingModel::makeSpeaker()
{
    qint64 next = 0;
    bool any = false;
    for (const std::shared_ptr<Speaker>& s : m_transcript->speakers()) {
        // The first speaker sets the number outright and later ones can only raise it: numbers 0,
        // 4 and 1 give 5. Without speakers it stays 0.
        next = any ? std::max(next, s->speakerId() + 1) : s->speakerId() + 1;
        any = true;
    }
    const std::shared_ptr<Speaker> made = Speaker::make(next);
    m_dependencies.context.insert(made);
    made->setTranscript(m_transcript);
    return made;
}

bool SpeakerEditingModel::addSpeaker(const QString& segmentId)
{
    const std::shared_ptr<SpeakerSegment> s = segment(segmentId);
    if (!s)
        return false;
    // The new speaker is made only once the segment is known to exist, so a wrong id leaves no
    // stray speaker behind.
    s->setSpeaker(makeSpeaker());
    return save(touchedRecords(), {});
}

// Selection.

void SpeakerEditingModel::enterSelectionMode()
{
    setActiveEditButton(std::nullopt);
    m_isSelecting = true;
    emit selectionChanged();
    announceChanged();
}

void SpeakerEditingModel::leaveSelectionMode()
{
    m_isSelecting = false;
    m_selected.clear();
    setActiveEditButton(std::nullopt);
    emit selectionChanged();
    announceChanged();
}

void SpeakerEditingModel::toggleSelection(const QString& segmentId)
{
    const QUuid id(segmentId);
    if (id.isNull())
        return;
    // remove() returns true when the id was in the set, so one call both tests and deselects;
    // otherwise the id is added.
    if (!m_selected.remove(id))
        m_selected.insert(id);
    emit selectionChanged();
    announceChanged();
}

void SpeakerEditingModel::selectAll()
{
    m_selected.clear();
    if (m_transcript) {
        for (const std::shared_ptr<SpeakerSegment>& s : m_transcript->sortedSpeakerSegments())
            m_selected.insert(s->id());
    }
    emit selectionChanged();
    announceChanged();
}

void SpeakerEditingModel::clearSelection()
{
    m_selected.clear();
    emit selectionChanged();
    announceChanged();
}

QStringList SpeakerEditingModel::selectedSegmentIdTexts() const
{
    QStringList ids;
    for (const std::shared_ptr<SpeakerSegment>& s : selectedSegments())
        ids << speakerEditingIdText(s->id());
    return ids;
}

QString SpeakerEditingModel::selectionSummary() const
{
    return QString::number(m_selected.size()) + QLatin1Char(' ') + speakerEditingSegmentsWord(m_selected.size())
        + QStringLiteral(" selected");
}

QList<std::shared_ptr<SpeakerSegment>> SpeakerEditingModel::selectedSegments() const
{
    QList<std::shared_ptr<SpeakerSegment>> list;
    // Nothing selected, nothing to look for: the header asks at every change whether the selection can merge.
    if (!m_transcript || m_selected.isEmpty())
        return list;
    // Walking the sorted segments gives transcript order, which the unordered set of ids cannot.
    for (const std::shared_ptr<SpeakerSegment>& s : m_transcript->sortedSpeakerSegments()) {
        if (m_selected.contains(s->id()))
            list << s;
    }
    return list;
}

namespace {

// Why the selection cannot be merged; empty when it can.
QString speakerEditingMergeRefusal(QList<std::shared_ptr<SpeakerSegment>> segments)
{
    // The list is taken by value, so sorting it leaves the caller's list alone. The neighbour test
    // below needs this order.
    std::stable_sort(segments.begin(), segments.end(),
        [](const std::shared_ptr<SpeakerSegment>& a, const std::shared_ptr<SpeakerSegment>& b) {
            return a->orderIndex() < b->orderIndex();
        });
    if (segments.size() < 2)
        return QStringLiteral("Select at least two segments to merge.");
    // Each index must be exactly one past the previous: 4, 5, 6 may merge, while 4, 6 or a
    // repeated 4, 4 may not.
    for (qsizetype i = 1; i < segments.size(); ++i) {
        if (segments.at(i)->orderIndex() != segments.at(i - 1)->orderIndex() + 1)
            return QStringLiteral("Select adjacent segments to merge.");
    }
    QSet<QUuid> speakers;
    for (const std::shared_ptr<SpeakerSegment>& s : segments) {
        const std::shared_ptr<Speaker> speaker = s->speaker();
        // A segment without a speaker counts under the null id. Two such segments can merge with
        // each other, but not with one that has a speaker.
        speakers.insert(speaker ? speaker->id() : QUuid());
    }
    if (speakers.size() != 1)
        return QStringLiteral("Selected segments must have the same speaker before merging.");
    return {};
}

} // namespace

bool SpeakerEditingModel::canMergeSelectedSegments() const
{
    return speakerEditingMergeRefusal(selectedSegments()).isEmpty();
}

// Needs a transcript. The bulk edits call it after the segments have changed and before save(), so
// the new figures are stored with the edit.
void SpeakerEditingModel::updateAllStatistics()
{
    for (const std::shared_ptr<Speaker>& s : m_transcript->speakers())
        s->updateStatistics();
}

// Folds the selection into its earliest segment, which keeps its id and start time, takes the last
// one's end time and gets the joined text. The others leave the transcript and the store.
bool SpeakerEditingModel::mergeSelectedSegments()
{
    if (!m_transcript)
        return false;
    QList<std::shared_ptr<SpeakerSegment>> segments = selectedSegments();
    const QString refusal = speakerEditingMergeRefusal(segments);
    if (!refusal.isEmpty()) {
        m_dependencies.toasts.show(ToastType::error, refusal, 2.0);
        return false;
    }
    std::stable_sort(segments.begin(), segments.end(),
        [](const std::shared_ptr<SpeakerSegment>& a, const std::shared_ptr<SpeakerSegment>& b) {
            return a->orderIndex() < b->orderIndex();
        });
    QStringList pieces;
    double weighted = 0;
    double weight = 0;
    for (const std::shared_ptr<SpeakerSegment>& s : segments) {
        const QString trimmed = s->text().trimmed();
        if (!trimmed.isEmpty())
            pieces << trimmed;
        // Confidence is averaged by word count, with at least one word per segment so that an
        // empty one still weighs in. With 3 words at 0.9 and 1 word at 0.5, the result is (2.7 +
        // 0.5) / 4 = 0.8.
        const double w = double(std::max<qint64>(1, s->wordCount()));
        weighted += s->avgConfidence() * w;
        weight += w;
    }
    const QString merged = pieces.join(QLatin1Char(' '));
    const std::shared_ptr<SpeakerSegment> first = segments.first();
    // Collected before the removal below, so the segments about to go are still among the records
    // passed to save().
    QList<std::shared_ptr<store::PersistentModel>> records = touchedRecords();
    first->setText(merged);
    first->setEndTime(segments.last()->endTime());
    first->setWordCount(wordCount(merged));
    first->setAvgConfidence(weight < 1 ? 0 : weighted / weight);
    QSet<QUuid> removed;
    for (qsizetype i = 1; i < segments.size(); ++i)
        removed.insert(segments.at(i)->id());
    QList<std::shared_ptr<SpeakerSegment>> kept = m_transcript->speakerSegments();
    kept.removeIf([&](const std::shared_ptr<SpeakerSegment>& s) { return removed.contains(s->id()); });
    m_transcript->setSpeakerSegments(kept);
    for (qsizetype i = 1; i < segments.size(); ++i)
        m_dependencies.context.remove(segments.at(i));
    const QList<std::shared_ptr<SpeakerSegment>> ordered = m_transcript->sortedSpeakerSegments();
    // Closes the gap the removed segments left, since merging relies on consecutive indexes.
    // Merging 4, 5 and 6 out of 0 to 9 leaves 4 in place and turns 7, 8, 9 into 5, 6, 7.
    for (qsizetype i = 0; i < ordered.size(); ++i)
        ordered.at(i)->setOrderIndex(i);
    updateAllStatistics();
    if (!save(records, QStringLiteral("Merged %1 segments").arg(segments.size())))
        return false;
    // save() has already announced the rows with the old selection, so they are announced again
    // once only the merged segment is selected.
    m_selected = {first->id()};
    emit selectionChanged();
    announceChanged();
    return true;
}

bool SpeakerEditingModel::reassignSelection(const QString& speakerKey)
{
    const QList<std::shared_ptr<SpeakerSegment>> segments = selectedSegments();
    const std::shared_ptr<Speaker> chosen = speaker(speakerKey);
    if (segments.isEmpty() || !chosen)
        return false;
    for (const std::shared_ptr<SpeakerSegment>& s : segments)
        s->setSpeaker(chosen);
    updateAllStatistics();
    // The word and the name are filled in by one arg() call, so a speaker name containing
    // something like "%2" is shown as it is and not replaced.
    return save(touchedRecords(),
        QStringLiteral("Reassigned %1 %2 to %3")
            .arg(segments.size())
            .arg(speakerEditingSegmentsWord(segments.size()), chosen->displayName()));
}

bool SpeakerEditingModel::reassignSelectionToNewSpeaker()
{
    const QList<std::shared_ptr<SpeakerSegment>> segments = selectedSegments();
    if (segments.isEmpty() || !m_transcript)
        return false;
    // Made only after the checks, so an empty selection creates no speaker.
    const std::shared_ptr<Speaker> made = makeSpeaker();
    for (const std::shared_ptr<SpeakerSegment>& s : segments)
        s->setSpeaker(made);
    updateAllStatistics();
    return save(touchedRecords(),
        QStringLiteral("Created %1 and reassigned %2 %3")
            .arg(made->displayName())
            .arg(segments.size())
            .arg(speakerEditingSegmentsWord(segments.size())));
}

// The names sheet.

std::optional<qint64> SpeakerEditingModel::speakerNumber(const QString& key)
{
    QString label = key;
    // "speaker_3", "3" and "+3" all give 3, while "speaker_" alone gives nothing.
    label.remove(QStringLiteral("speaker_"));
    if (label.isEmpty())
        return std::nullopt;
    const qsizetype start = (label.at(0) == u'+' || label.at(0) == u'-') ? 1 : 0;
    // toLongLong() would accept surrounding spaces, so the characters are checked first: after one
    // optional sign only ASCII digits pass, and at least one is needed. A number too large for 64
    // bits fails later, through ok.
    if (start == label.size()
        || !std::all_of(label.begin() + start, label.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 number = (label.at(0) == u'+' ? label.mid(1) : label).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(number) : std::nullopt;
}

void SpeakerEditingModel::openNames()
{
    m_names.clear();
    m_isSavingNames = false;
    m_namesReset = false;
    if (m_transcript) {
        for (const std::shared_ptr<Speaker>& s : m_transcript->speakers())
            m_names.insert(speakerEditingKey(*s), s->displayName());
    }
    emit namesChanged();
    emit draftChanged();
}

void SpeakerEditingModel::setName(const QString& key, const QString& name)
{
    // A missing key reads as its own name, so contains() is needed too: typing the key itself into
    // a field not yet in the draft still stores an entry.
    if (m_names.value(key, key) == name && m_names.contains(key))
        return;
    // Longer text is cut here, not refused as in renameSpeaker(): 120 units become the first 100.
    m_names.insert(key, name.left(maximumSpeakerNameLength));
    emit draftChanged();
}

void SpeakerEditingModel::resetAllNames()
{
    // The draft alone: the records change only when the user saves.
    m_names.clear();
    m_namesReset = true;
    if (m_transcript) {
        for (const QString& key : m_transcript->uniqueSpeakerIds())
            m_names.insert(key, key);
    }
    emit namesChanged();
    emit draftChanged();
}

bool SpeakerEditingModel::canSaveNames() const
{
    return !m_names.isEmpty() && !m_isSavingNames;
}

bool SpeakerEditingModel::saveNames()
{
    if (!m_transcript || !canSaveNames())
        return false;
    // Set before the signals, so canSaveNames() already answers false when they are handled and a
    // second save is turned away.
    m_isSavingNames = true;
    emit namesChanged();
    emit draftChanged();
    for (auto it = m_names.constBegin(); it != m_names.constEnd(); ++it) {
        // An emptied field keeps the stored name. A name equal to its key, such as "speaker_3", is
        // normally skipped as a placeholder, but after resetAllNames() it is the wanted name and
        // is written.
        if (it.value().isEmpty() || (it.value() == it.key() && !m_namesReset))
            continue;
        m_transcript->updateSpeakerName(it.key(), it.value());
    }
    QList<std::shared_ptr<store::PersistentModel>> records;
    for (const std::shared_ptr<Speaker>& s : m_transcript->speakers())
        records << s;
    const bool saved = m_dependencies.saver.save(records, QStringLiteral("Couldn't Save Speaker Names"));
    if (!saved) {
        speakerEditingLog().error(QStringLiteral("Failed to save speaker names"));
        m_dependencies.toasts.show(ToastType::error, QStringLiteral("Couldn't save the speaker names"), 2.0);
        // Cleared before the signals, so saving is offered again. The draft and m_namesReset stay,
        // and a second try writes the same names.
        m_isSavingNames = false;
        emit namesChanged();
        emit draftChanged();
        announceChanged();
        return false;
    }
    m_isSavingNames = false;
    m_namesReset = false;
    emit namesChanged();
    emit draftChanged();
    if (m_dependencies.scheduleEditedTranscriptSync)
        m_dependencies.scheduleEditedTranscriptSync(m_transcript);
    announceChanged();
    emit edited();
    return true;
}

QVariantList SpeakerEditingModel::nameRows() const
{
    QVariantList list;
    if (!m_transcript)
        return list;
    for (const QString& key : m_transcript->uniqueSpeakerIds()) {
        const std::optional<qint64> number = speakerNumber(key);
        qint64 words = 0;
        // A key that holds no number, or a number no speaker has, shows 0 words.
        if (number) {
            for (const std::shared_ptr<Speaker>& s : m_transcript->speakers()) {
                if (s->speakerId() == *number) {
                    words = s->totalWordCount();
                    break;
                }
            }
        }
        // The color follows from the speaker's number, not from the color stored on the speaker.
        // Without a number, or if the hex text gives no color, the row falls back to gray.
        const std::optional<Color> color
            = number ? Color::fromHex(Speaker::defaultColorForSpeaker(*number)) : std::nullopt;
        // A key missing from the draft shows as itself, while a field the user emptied stays empty
        // and gets the hint.
        const QString name = m_names.value(key, key);
        list.append(QVariantMap{{QStringLiteral("key"), key}, {QStringLiteral("name"), name},
            {QStringLiteral("wordCount"), words},
            {QStringLiteral("color"), color.value_or(Color::systemGray()).toHex()},
            {QStringLiteral("initial"), Speaker::avatarInitial(name.isEmpty() ? key : name)},
            {QStringLiteral("hint"), name.isEmpty() ? QStringLiteral("Keeps its current name") : QString()}});
    }
    return list;
}

} // namespace orvix
