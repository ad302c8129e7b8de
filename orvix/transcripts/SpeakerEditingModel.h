#pragma once

#include "transcripts/SpeakerSegmentRows.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

namespace store {
class ModelContext;
class PersistentModel;
} // namespace store
class DelayScheduler;
class RecordSaver;
class Speaker;
class SpeakerSegment;
class ToastManager;
class Transcript;

// The speaker segments of one transcript as the user edits them: the rows (text edited in place, the edit
// button revealed after the pointer rests on a row), the speaker picker of a row (choose, rename, add), the
// selection with its bulk edits (reassign to a speaker or a new one, merge adjacent segments of one speaker)
// and the speaker names sheet. The transcript page and the meeting page's transcript tab each hold one, set
// to their transcript by id.
//
// Every edit is saved at once through the one save function of the screens, which writes only the records the
// edit touched; when the store refuses, those records show their saved values again and an error toast says
// so, so nothing stays pending that looks saved. A saved edit asks for the transcript's files to be written
// again.
class SpeakerEditingModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the transcript page makes it")
    Q_PROPERTY(QString transcriptId READ transcriptIdText WRITE setTranscriptIdText NOTIFY transcriptChanged)
    Q_PROPERTY(orvix::SpeakerSegmentRows* rows READ rows CONSTANT)
    Q_PROPERTY(QVariantList speakers READ speakers NOTIFY changed)
    Q_PROPERTY(bool hasSpeakerIdentification READ hasSpeakerIdentification NOTIFY changed)
    Q_PROPERTY(QString speakerCountText READ speakerCountText NOTIFY changed)
    Q_PROPERTY(bool isSelecting READ isSelecting NOTIFY selectionChanged)
    Q_PROPERTY(QStringList selectedSegmentIds READ selectedSegmentIdTexts NOTIFY selectionChanged)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY selectionChanged)
    Q_PROPERTY(QString selectionSummary READ selectionSummary NOTIFY selectionChanged)
    Q_PROPERTY(bool canMerge READ canMergeSelectedSegments NOTIFY selectionChanged)
    Q_PROPERTY(QString activeEditButtonSegmentId READ activeEditButtonSegmentIdText NOTIFY activeEditButtonChanged)
    Q_PROPERTY(QVariantList nameRows READ nameRows NOTIFY namesChanged)
    Q_PROPERTY(bool canSaveNames READ canSaveNames NOTIFY draftChanged)
public:
    static constexpr std::chrono::milliseconds editButtonShowDelay{180};
    // A speaker's name is refused past this at the field.
    static constexpr int maximumSpeakerNameLength = 100;

    struct Dependencies {
        store::ModelContext& context;
        RecordSaver& saver;
        ToastManager& toasts;
        // The reveal of a row's edit button waits through it.
        DelayScheduler& scheduler;
        std::function<void(const std::shared_ptr<Transcript>&)> scheduleEditedTranscriptSync;
    };

    explicit SpeakerEditingModel(Dependencies dependencies, QObject* parent = nullptr);
    ~SpeakerEditingModel() override;

    // The transcript whose segments are edited; none for an id the store does not hold. Another transcript
    // leaves the selection mode and forgets the hover.
    void setTranscript(const std::shared_ptr<Transcript>& transcript);
    std::shared_ptr<Transcript> transcript() const { return m_transcript; }
    QString transcriptIdText() const;
    void setTranscriptIdText(const QString& id);
    // The records changed elsewhere: the rows are read again; vanished segments leave the selection.
    Q_INVOKABLE void refresh();

    // The list's rows, one per segment in order, with the roles id, speakerKey (the speaker's id, empty without
    // one), speakerName, speakerColor, avatarInitial (Speaker::avatarInitial of the name; empty for the person
    // symbol), start (mm:ss), startTime, text, isSelected.
    SpeakerSegmentRows* rows() const { return m_rows.get(); }
    // The transcript's speakers in their display order: id, name, color.
    QVariantList speakers() const;
    bool hasSpeakerIdentification() const;
    QString speakerCountText() const;

    // The row's text saved as typed, with its word count. False when the store refused.
    Q_INVOKABLE bool saveSegmentText(const QString& segmentId, const QString& text);
    static int wordCount(const QString& text);

    // Hover over the rows: the edit button of the row the pointer rests on shows after the delay, one row at a
    // time; a row being edited keeps its own.
    Q_INVOKABLE void rowHoverEntered(const QString& segmentId, bool isEditing);
    Q_INVOKABLE void rowHoverExited(const QString& segmentId, bool isEditing);
    // A row starts editing: its button stays.
    Q_INVOKABLE void beginEditing(const QString& segmentId);
    // A saved row whose pointer went away gives its button up.
    Q_INVOKABLE void endEditing(const QString& segmentId, bool isHovered);
    // The window lost activation: hover ends everywhere (a row being edited keeps its button).
    Q_INVOKABLE void windowDeactivated(const QString& editingSegmentId = {});
    QString activeEditButtonSegmentIdText() const;
    // A row asks to play from its start.
    Q_INVOKABLE void play(const QString& segmentId);

    // The speaker picker of a row: the speakers in display order (equal orders as the transcript holds them),
    // each with isCurrent for the segment's own.
    Q_INVOKABLE QVariantList pickerRows(const QString& segmentId) const;
    Q_INVOKABLE bool chooseSpeaker(const QString& segmentId, const QString& speakerKey);
    // The empty name is refused with its reason and the stored name kept; an accepted name is saved at once.
    // Returns the reason, empty when saved.
    Q_INVOKABLE QString renameSpeaker(const QString& speakerKey, const QString& name);
    // A new speaker numbered one past the largest (0 for the first) gets the segment.
    Q_INVOKABLE bool addSpeaker(const QString& segmentId);

    // Selection and bulk edits.
    bool isSelecting() const { return m_isSelecting; }
    Q_INVOKABLE void enterSelectionMode();
    Q_INVOKABLE void leaveSelectionMode();
    Q_INVOKABLE void toggleSelection(const QString& segmentId);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void clearSelection();
    QStringList selectedSegmentIdTexts() const;
    int selectedCount() const { return int(m_selected.size()); }
    QString selectionSummary() const;
    QList<std::shared_ptr<SpeakerSegment>> selectedSegments() const;
    bool canMergeSelectedSegments() const;
    Q_INVOKABLE bool mergeSelectedSegments();
    Q_INVOKABLE bool reassignSelection(const QString& speakerKey);
    Q_INVOKABLE bool reassignSelectionToNewSpeaker();

    // The speaker names sheet: a draft from speaker key ("speaker_3") to name, filled when it opens; Save
    // writes the names that are neither empty nor the key itself; Reset All fills the draft with the keys,
    // which Save then writes as the names (the records change only on Save, so a Cancel leaves them).
    Q_INVOKABLE void openNames();
    Q_INVOKABLE void setName(const QString& key, const QString& name);
    Q_INVOKABLE void resetAllNames();
    Q_INVOKABLE bool saveNames();
    // key, name, wordCount, color, initial (Speaker::avatarInitial of the name, of the key for an emptied field),
    // hint ("Keeps its current name" for an emptied field).
    QVariantList nameRows() const;
    bool canSaveNames() const;
    static std::optional<qint64> speakerNumber(const QString& key);

signals:
    void transcriptChanged();
    void changed();
    void selectionChanged();
    void activeEditButtonChanged();
    // The sheet's rows were read afresh (opened, reset, saved).
    void namesChanged();
    // A field's text changed the draft; the rows stay as they are, so the field keeps its focus.
    void draftChanged();
    // The page's player moves there.
    void seekRequested(double seconds);
    // Each accepted edit, after its save.
    void edited();

private:
    std::shared_ptr<SpeakerSegment> segment(const QString& id) const;
    std::shared_ptr<Speaker> speaker(const QString& key) const;
    std::shared_ptr<Speaker> makeSpeaker();
    void updateAllStatistics();
    bool save(const QList<std::shared_ptr<store::PersistentModel>>& records, const QString& success);
    QList<std::shared_ptr<store::PersistentModel>> touchedRecords() const;
    void setActiveEditButton(const std::optional<QUuid>& id);
    void dropVanishedSelection();
    // Every change the rows may show goes out through here: the rows follow the transcript again.
    void announceChanged();

    Dependencies m_dependencies;
    std::shared_ptr<Transcript> m_transcript;
    bool m_isSelecting = false;
    QSet<QUuid> m_selected;
    std::optional<QUuid> m_activeEditButton;
    std::optional<QUuid> m_hovered;
    // Each reveal takes the next number; a reveal that finds another number was overtaken.
    quint64 m_revealGeneration = 0;
    QHash<QString, QString> m_names;
    bool m_isSavingNames = false;
    // Reset All asked for the keys as names: a name equal to its key is then written too.
    bool m_namesReset = false;
    // A list model, not a list of maps: Qt Quick turned a long meeting's 5,000 maps into a sequence at every
    // read of the list, before the first frame; a model's rows are read only as they scroll into view.
    std::unique_ptr<SpeakerSegmentRows> m_rows;
};

} // namespace orvix
