#pragma once

#include "meetings/MeetingDetailTab.h"
#include "meetings/MeetingTypeDefinition.h"
#include "transcripts/TranscriptsLibraryModel.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace orvix {

class MeetingNotesSettingsSheetModel;
class Transcript;
class TranscriptPageModel;
class TranscriptToolsModel;
namespace store {
class ModelContext;
struct ModelChanges;
} // namespace store

// What a meeting's page works with: the transcript page's own (its view, tools, speakers and player are the
// meeting page's too) and the notes' regeneration for the meeting's own type and scratch notes.
struct MeetingPageDependencies {
    TranscriptsLibraryDependencies transcripts;
    std::function<QCoro::Task<QString>(std::shared_ptr<Transcript> meeting, store::ModelContext& context)>
        regenerateNotes;
};

// One meeting's page: four tabs over one transcript (the speakers, the notes, the scratch notes, a chat),
// the transcript page's view steered to the tab's display mode, the notes' settings sheet and regeneration,
// the scratch notes' editor, and copy and export in the meeting's words.
//
// Scratch notes are taken only from the editor's session and with a revision above the last accepted one;
// each accepted change that differs from the stored notes is saved at once. A meeting deleted while its page
// is open (a save deleting it) says so in a toast and asks the page to close.
class MeetingPageModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("App.meetingPages makes it")
    Q_PROPERTY(QString meetingId READ meetingId WRITE setMeetingId NOTIFY changed)
    Q_PROPERTY(bool isFound READ isFound NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString selectedTab READ selectedTabRaw NOTIFY changed)
    Q_PROPERTY(QVariantList tabOptions READ tabOptions NOTIFY changed)
    Q_PROPERTY(QVariant tabSelection READ tabSelection NOTIFY changed)
    Q_PROPERTY(bool hasSpeakerIdentification READ hasSpeakerIdentification NOTIFY changed)
    Q_PROPERTY(bool canRetranscribe READ canRetranscribe NOTIFY changed)
    Q_PROPERTY(bool showsNotesTools READ showsNotesTools NOTIFY changed)
    Q_PROPERTY(bool isRegeneratingMeetingNotes READ isRegeneratingMeetingNotes NOTIFY changed)
    Q_PROPERTY(bool hasScratchNotes READ hasScratchNotes NOTIFY changed)
    Q_PROPERTY(QString scratchNotes READ trimmedScratchNotes NOTIFY changed)
    Q_PROPERTY(QString scratchNotesEditorText READ scratchNotesEditorText NOTIFY changed)
    Q_PROPERTY(QString scratchNotesSessionId READ scratchNotesSessionId CONSTANT)
    Q_PROPERTY(double scratchNotesRevision READ scratchNotesRevisionValue NOTIFY changed)
    Q_PROPERTY(bool isAudioAreaAvailable READ isAudioAreaAvailable NOTIFY changed)
    Q_PROPERTY(orvix::TranscriptPageModel* detail READ detail CONSTANT)
    Q_PROPERTY(orvix::TranscriptToolsModel* tools READ tools CONSTANT)
public:
    static QString deletedMessage();

    explicit MeetingPageModel(MeetingPageDependencies& dependencies, QObject* parent = nullptr);
    ~MeetingPageModel() override;

    std::shared_ptr<Transcript> transcript() const { return m_transcript; }
    QString meetingId() const;
    // The transcript's id as text; another id shows that meeting (a pending seek is dropped, the player shown).
    void setMeetingId(const QString& id);
    bool isFound() const { return m_transcript != nullptr; }

    MeetingDetailTab selectedTabValue() const { return m_tab; }
    QList<MeetingDetailTab> availableTabs() const;
    Q_INVOKABLE void selectTab(const QString& rawTab);
    void selectTab(MeetingDetailTab tab);

    QList<MeetingTypeDefinition> availableMeetingTypes() const;
    MeetingTypeDefinition selectedMeetingType() const;
    // The notes settings sheet over the meeting's type and scratch notes as they are now, in place of the
    // one made before; its Save stores them.
    Q_INVOKABLE QObject* makeNotesSettings();
    // Stores the meeting's type (and its snapshot) and the scratch notes (removed when blank), then saves.
    bool saveMeetingNoteSettings(const MeetingTypeDefinition& meetingType, const QString& scratchNotes);

    // Writes the notes again for the meeting's type and scratch notes; one at a time from this page.
    Q_INVOKABLE void regenerateNotes();
    // The same, awaited: true once new notes are stored; false when refused, failed or already running.
    QCoro::Task<bool> regenerateNotesNow();

    // The scratch notes editor's change. True when accepted (whether or not it changed the notes).
    Q_INVOKABLE bool acceptScratchNotes(
        const QString& kind, const QString& markdown, double revision, const QString& sessionId);
    qint64 scratchNotesRevision() const { return m_scratchRevision; }

    // The copy button: what the selected tab shows.
    Q_INVOKABLE void copyCurrentTab();
    // Asks the retranscribe sheet to open; an error toast when the recording is not on this device.
    Q_INVOKABLE bool requestRetranscribe();

    QString title() const;
    QString dateText() const;
    QString selectedTabRaw() const { return m_tab.rawValue(); }
    QVariantList tabOptions() const;
    QVariant tabSelection() const;
    bool hasSpeakerIdentification() const;
    bool canRetranscribe() const;
    bool showsNotesTools() const { return m_transcript && m_tab == MeetingDetailTab::notes; }
    bool isRegeneratingMeetingNotes() const { return m_isRegenerating; }
    bool hasScratchNotes() const { return !trimmedScratchNotes().isEmpty(); }
    QString trimmedScratchNotes() const;
    // What the editor holds: the trimmed notes when shown, then each accepted edit as the editor sent it, so a
    // redraw hands the editor back its own text.
    QString scratchNotesEditorText() const { return m_scratchEditorText; }
    QString scratchNotesSessionId() const { return m_scratchSessionId; }
    double scratchNotesRevisionValue() const { return double(m_scratchRevision); }
    bool isAudioAreaAvailable() const;
    TranscriptPageModel* detail() const { return m_detail.get(); }
    TranscriptToolsModel* tools() const;

signals:
    void changed();
    // The meeting is gone: the page leaves.
    void closeRequested();

private:
    void showTranscript(const std::shared_ptr<Transcript>& transcript);
    void handleDidSave(const store::ModelChanges& changes);
    void detailChanged();
    void leaveScratchNotesWhenGone();
    bool save(const QString& failureToast, const QString& failureTitle);

    MeetingPageDependencies& m_dependencies;
    std::unique_ptr<TranscriptPageModel> m_detail;
    std::shared_ptr<Transcript> m_transcript;
    MeetingDetailTab m_tab = MeetingDetailTab::transcript;
    // While the page itself moves the view's display mode, the view's change is not read back as a tab.
    bool m_steeringDetail = false;
    bool m_isRegenerating = false;
    bool m_wasDeleted = false;
    const QString m_scratchSessionId;
    qint64 m_scratchRevision = 0;
    QString m_scratchEditorText;
    std::unique_ptr<MeetingNotesSettingsSheetModel> m_notesSettings;
};

} // namespace orvix
