/*
 * Drives the page of one meeting: which tab is open, what the scratch notes editor shows, and the
 * saving, regenerating and copying of its content. An inner transcript page does the display and
 * the audio; the page steers its display mode from the open tab and follows back when the view
 * picks a mode itself. Edits go into the shown record and then through the saver, with toasts for
 * the outcome. Saves of the store come back through handleDidSave, which refreshes the page or
 * asks for it to be closed when the meeting is gone.
 */
#include "meetings/MeetingPageModel.h"

#include "Error.h"
#include "library/RecordSaver.h"
#include "logging/AppLogger.h"
#include "meetings/MeetingExport.h"
#include "meetings/MeetingNotesSettingsSheetModel.h"
#include "notifications/ToastManager.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptDateGrouping.h"
#include "transcripts/TranscriptLookup.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/TranscriptToolsModel.h"

#include <QPointer>
#include <QQmlEngine>
#include <QUuid>
#include <QVariantMap>

#include <algorithm>

namespace orvix {

namespace {

const Logger& meetingPageLog()
{
    static const Logger logger(QStringLiteral("MeetingsView"));
    return logger;
}

// Describes both the offered tabs and the selected one, so that the two carry the same keys and
// can be compared.
QVariantMap meetingPageTabOption(MeetingDetailTab tab)
{
    return {{QStringLiteral("title"), tab.title()}, {QStringLiteral("icon"), tab.symbol()},
        {QStringLiteral("value"), tab.rawValue()}};
}

} // namespace

QString MeetingPageModel::deletedMessage()
{
    return QStringLiteral("This meeting was deleted.");
}

MeetingPageModel::MeetingPageModel(MeetingPageDependencies& dependencies, QObject* parent)
    : QObject(parent)
    , m_dependencies(dependencies)
    , m_detail(std::make_unique<TranscriptPageModel>(
          dependencies.transcripts, nullptr, std::make_shared<MeetingExportDocument>()))
    , m_scratchSessionId(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // The page owns this object through a unique_ptr. Without the explicit ownership the QML
    // engine could claim an object returned to it and delete it a second time.
    QQmlEngine::setObjectOwnership(m_detail.get(), QQmlEngine::CppOwnership);
    connect(m_detail.get(), &TranscriptPageModel::changed, this, [this] { detailChanged(); });
    connect(&m_dependencies.transcripts.container, &store::ModelContainer::didSave, this,
        [this](const store::ModelChanges& changes) { handleDidSave(changes); });
}

MeetingPageModel::~MeetingPageModel()
{
    // The player stops with the page.
    disconnect(m_detail.get(), nullptr, this, nullptr);
    // Comes after the disconnect: clearing the transcript may emit changed, which must not reach
    // detailChanged while the page is being destroyed.
    m_detail->setTranscript(nullptr);
}

QString MeetingPageModel::meetingId() const
{
    return m_transcript ? m_transcript->id().toString(QUuid::WithoutBraces) : QString();
}

void MeetingPageModel::setMeetingId(const QString& id)
{
    // Naming the shown meeting again does nothing, so the editor text and the player are left as
    // they are.
    if (m_transcript && m_transcript->id() == QUuid(id))
        return;
    showTranscript(fetchTranscript(m_dependencies.transcripts.container.mainContext(), id));
}

void MeetingPageModel::showTranscript(const std::shared_ptr<Transcript>& transcript)
{
    m_transcript = transcript;
    m_wasDeleted = false;
    // Set while the page itself changes the inner page. Otherwise detailChanged could take the
    // mode of a half-finished change for the user's choice and move the tab.
    m_steeringDetail = true;
    m_detail->setTranscript(transcript);
    // The open tab is kept from one meeting to the next, so the inner page has to be put into that
    // tab's mode again.
    m_detail->showDisplayMode(m_tab.displayMode().rawValue());
    m_steeringDetail = false;
    m_scratchEditorText = trimmedScratchNotes();
    // The tab carried over may be the scratch notes, which the new meeting need not have.
    leaveScratchNotesWhenGone();
    emit changed();
}

void MeetingPageModel::detailChanged()
{
    // The view may choose a mode itself; the tab follows it. The scratch notes show no view.
    if (!m_steeringDetail && m_transcript && m_tab != MeetingDetailTab::scratchNotes
        && m_detail->displayModeValue() != m_tab.displayMode())
        m_tab = MeetingDetailTab::forDisplayMode(m_detail->displayModeValue());
    // Passed on during steering too, so one change of tab may emit the signal more than once.
    emit changed();
}

void MeetingPageModel::handleDidSave(const store::ModelChanges& changes)
{
    // After a deletion further saves are ignored, so the toast and the request to close come once
    // for each shown meeting.
    if (!m_transcript || m_wasDeleted)
        return;
    // The lists of changes hold store identities, not records, so the shown meeting is looked for
    // by its identity.
    const store::PersistentIdentifier identity = m_transcript->persistentModelID();
    if (std::find(changes.deleted.begin(), changes.deleted.end(), identity) != changes.deleted.end()) {
        m_wasDeleted = true;
        m_dependencies.transcripts.toasts.show(ToastType::info, deletedMessage(), 2.0);
        emit closeRequested();
        return;
    }
    // Another part of the application changed the meeting (its notes, its speakers): shown afresh.
    leaveScratchNotesWhenGone();
    // Apart from deletions the changes are not examined: a save that did not touch this meeting
    // refreshes the page as well.
    m_detail->refresh();
    emit changed();
}

QList<MeetingDetailTab> MeetingPageModel::availableTabs() const
{
    QList<MeetingDetailTab> tabs{MeetingDetailTab::transcript, MeetingDetailTab::notes};
    // The scratch notes tab exists only while there are notes, so this list can shrink under an
    // open tab; leaveScratchNotesWhenGone handles that.
    if (hasScratchNotes())
        tabs << MeetingDetailTab::scratchNotes;
    tabs << MeetingDetailTab::chat;
    return tabs;
}

void MeetingPageModel::selectTab(const QString& rawTab)
{
    // An unknown raw value is ignored and the open tab stays.
    if (const std::optional<MeetingDetailTab> tab = MeetingDetailTab::fromRawValue(rawTab))
        selectTab(*tab);
}

void MeetingPageModel::selectTab(MeetingDetailTab tab)
{
    if (!availableTabs().contains(tab))
        return;
    m_tab = tab;
    // The scratch notes have no display mode to show, so the inner page keeps its last one while
    // they are open.
    if (m_transcript && tab != MeetingDetailTab::scratchNotes) {
        m_steeringDetail = true;
        m_detail->showDisplayMode(tab.displayMode().rawValue());
        m_steeringDetail = false;
    }
    emit changed();
}

void MeetingPageModel::leaveScratchNotesWhenGone()
{
    // The notes tab is in every list of available tabs, so this change is not refused. selectTab
    // emits changed itself.
    if (m_tab == MeetingDetailTab::scratchNotes && !hasScratchNotes())
        selectTab(MeetingDetailTab::notes);
}

QList<MeetingTypeDefinition> MeetingPageModel::availableMeetingTypes() const
{
    return meetingTypesIncludingGeneral(m_dependencies.transcripts.settings.value(SettingsKeys::meetingTypes));
}

MeetingTypeDefinition MeetingPageModel::selectedMeetingType() const
{
    // Without a meeting, or when its type cannot be resolved among the available ones, the general
    // type stands in, so the sheet has a type to start with.
    if (m_transcript) {
        if (std::optional<MeetingTypeDefinition> type = m_transcript->resolvedMeetingType(availableMeetingTypes()))
            return *type;
    }
    return MeetingTypePalette::generalMeetingType();
}

QObject* MeetingPageModel::makeNotesSettings()
{
    if (!m_transcript)
        return nullptr;
    // A new sheet model replaces and deletes the previous one, so a pointer handed out earlier is
    // valid until the next call. The callback may hold the bare page pointer because the page owns
    // the model.
    m_notesSettings = std::make_unique<MeetingNotesSettingsSheetModel>(selectedMeetingType(), availableMeetingTypes(),
        m_transcript->meetingScratchNotes().value_or(QString()),
        [this](const MeetingTypeDefinition& type, const QString& notes) { saveMeetingNoteSettings(type, notes); });
    QQmlEngine::setObjectOwnership(m_notesSettings.get(), QQmlEngine::CppOwnership);
    return m_notesSettings.get();
}

bool MeetingPageModel::save(const QString& failureToast, const QString& failureTitle)
{
    // Failures are both logged and shown here, so callers have only their own state to put right.
    if (m_dependencies.transcripts.saver.save(
            QList<std::shared_ptr<store::PersistentModel>>{m_transcript}, failureTitle))
        return true;
    // The saver put the record back as the store holds it.
    meetingPageLog().error(failureToast);
    m_dependencies.transcripts.toasts.show(ToastType::error, failureToast, 2.0);
    return false;
}

bool MeetingPageModel::saveMeetingNoteSettings(const MeetingTypeDefinition& meetingType, const QString& scratchNotes)
{
    if (!m_transcript)
        return false;
    m_transcript->setMeetingTypeID(meetingType.id);
    m_transcript->captureMeetingTypeSnapshot(meetingType);
    // Blank notes are stored as absent. Other notes are stored as typed, with the blanks at their
    // ends.
    m_transcript->setMeetingScratchNotes(
        scratchNotes.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(scratchNotes));
    if (!save(QStringLiteral("Failed to update meeting note settings"), QStringLiteral("Couldn't Save Meeting"))) {
        // The record has gone back to its stored values, so the views must read them again.
        emit changed();
        return false;
    }
    // The sheet has written past the editor, whose text is brought up to date before its tab may
    // be left.
    m_scratchEditorText = trimmedScratchNotes();
    leaveScratchNotesWhenGone();
    m_dependencies.transcripts.toasts.show(ToastType::success, QStringLiteral("Meeting note settings updated"), 2.0);
    emit changed();
    return true;
}

void MeetingPageModel::regenerateNotes()
{
    // The page is passed as a parameter, not captured: parameters live in the coroutine's frame,
    // while the captures of this temporary lambda would be gone after the first suspension.
    [](QPointer<MeetingPageModel> self) -> QCoro::Task<> {
        QCoro::Task<bool> regenerating = self->regenerateNotesNow();
        co_await std::move(regenerating);
    }(this);
}

QCoro::Task<bool> MeetingPageModel::regenerateNotesNow()
{
    // Held by the coroutine, so the same meeting is worked on and stays alive even if the page
    // moves to another one or closes during the wait.
    const std::shared_ptr<Transcript> meeting = m_transcript;
    // One regeneration at a time: a second call during the wait returns false at once.
    if (!meeting || m_isRegenerating || !m_dependencies.regenerateNotes)
        co_return false;
    m_isRegenerating = true;
    emit changed();
    QPointer<MeetingPageModel> self(this);
    // Taken before the wait, because afterwards the page and its members may be gone while the
    // toast is still to be shown.
    ToastManager& toasts = m_dependencies.transcripts.toasts;
    std::optional<QString> failure;
    try {
        QCoro::Task<QString> regenerating
            = m_dependencies.regenerateNotes(meeting, m_dependencies.transcripts.container.mainContext());
        co_await std::move(regenerating);
    } catch (const Error& error) {
        failure = error.errorDescription();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    if (failure) {
        meetingPageLog().error(QStringLiteral("Failed to regenerate meeting notes: ") + *failure);
        toasts.show(ToastType::error, *failure, 2.0);
    } else {
        toasts.show(ToastType::success, QStringLiteral("Meeting notes regenerated"), 2.0);
    }
    // The page was destroyed during the wait. The result is still reported, but no member may be
    // touched from here on.
    if (!self)
        co_return !failure;
    m_isRegenerating = false;
    // Refreshes whatever meeting is shown now, which need not be the one regenerated.
    m_detail->refresh();
    emit changed();
    co_return !failure;
}

bool MeetingPageModel::acceptScratchNotes(
    const QString& kind, const QString& markdown, double revision, const QString& sessionId)
{
    Q_UNUSED(kind);
    // Takes text from this page's own editor session, and only when newer: after revision 4,
    // another 4 or a late 3 is refused and 5 is accepted. The negated comparison also refuses NaN,
    // for which every ordering test is false.
    if (!m_transcript || sessionId != m_scratchSessionId || !(revision > double(m_scratchRevision)))
        return false;
    // Recorded before the checks below, so text that is over the limit or fails to save still
    // counts as received, and older text cannot replace it.
    m_scratchRevision = qint64(revision);
    m_scratchEditorText = markdown;
    const std::optional<QString> stored = m_transcript->meetingScratchNotes();
    // Text equal to the stored notes needs no save; true means that the editor's text was taken,
    // not that something was written.
    if (stored && *stored == markdown)
        return true;
    // Notes past the limit stay in the editor and are not stored; the next change within it is.
    if (MeetingNotesSettingsSheetModel::characterCount(markdown) > MeetingNotesSettingsSheetModel::scratchNotesLimit) {
        m_dependencies.transcripts.toasts.show(
            ToastType::error, MeetingNotesSettingsSheetModel::scratchNotesLimitMessage(), 2.0);
        return true;
    }
    m_transcript->setMeetingScratchNotes(
        markdown.trimmed().isEmpty() ? std::nullopt : std::optional<QString>(markdown));
    const bool emptied = !hasScratchNotes();
    if (emptied)
        leaveScratchNotesWhenGone();
    if (!save(QStringLiteral("Failed to save scratch notes"), QStringLiteral("Couldn't Save Scratch Notes")))
        emit changed();
    // The editor's own text is ahead of the binding; only a change of what the page shows needs a redraw.
    else if (emptied)
        emit changed();
    return true;
}

void MeetingPageModel::copyCurrentTab()
{
    if (m_transcript)
        m_detail->tools()->copyPlainText(MeetingExportDocument::tabCopyText(*m_transcript, m_tab));
}

bool MeetingPageModel::requestRetranscribe()
{
    // Without a recording the request does not reach the inner page.
    return canRetranscribe() && m_detail->requestRetranscribe();
}

QString MeetingPageModel::title() const
{
    return m_transcript ? MeetingExportDocument::meetingTitle(*m_transcript) : QString();
}

QString MeetingPageModel::dateText() const
{
    if (!m_transcript)
        return {};
    // The date texts are optional; the shared ones serve when none were supplied.
    const TranscriptDateTexts* texts = m_dependencies.transcripts.dateTexts;
    return (texts ? *texts : TranscriptDateTexts::shared()).pageDateText(m_transcript->createdAt());
}

QVariantList MeetingPageModel::tabOptions() const
{
    QVariantList options;
    for (const MeetingDetailTab tab : availableTabs())
        options.append(meetingPageTabOption(tab));
    return options;
}

QVariant MeetingPageModel::tabSelection() const
{
    return meetingPageTabOption(m_tab);
}

bool MeetingPageModel::hasSpeakerIdentification() const
{
    return m_transcript && m_transcript->hasSpeakerIdentification();
}

bool MeetingPageModel::canRetranscribe() const
{
    return m_transcript && m_transcript->audioRecording() != nullptr;
}

QString MeetingPageModel::trimmedScratchNotes() const
{
    return m_transcript ? m_transcript->meetingScratchNotes().value_or(QString()).trimmed() : QString();
}

bool MeetingPageModel::isAudioAreaAvailable() const
{
    // The player belongs to the transcript tab, so it is hidden on the others even when audio is
    // available.
    return m_transcript && m_tab == MeetingDetailTab::transcript && m_detail->isAudioAvailable();
}

TranscriptToolsModel* MeetingPageModel::tools() const
{
    return m_detail->tools();
}

} // namespace orvix
