#pragma once

#include "panels/TooltipClock.h"
#include "transcript/StreamingTranscriptReconciliation.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QQmlParserStatus>
#include <QSet>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvix {

// The word slots of the animated live transcript, one row per slot in reading order (paragraph by paragraph),
// keyed by the slot's id: a word that an update leaves unchanged keeps its row, so its delegate lives on, and
// only corrected, removed and inserted words get new ones. It reconciles when either text changes and times the
// transitions: a correction loses its outgoing word 0.26 s after it starts, a removed word's slot goes after
// 0.22 s. A new text change cancels every transition in flight; its own reconciliation settles what it keeps.
//
// The first texts, present when the view comes on screen, are shown settled. Changes of both texts within one
// turn of the event loop are reconciled once, with both new texts: the second of two reconciliations with the
// same texts would find every word unchanged and settle, and so cancel, the cross-fades the first had started
// (a pending word turning confirmed changes both texts at once).
class StreamingTranscriptTextViewModel : public QAbstractListModel, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString confirmedText READ confirmedText WRITE setConfirmedText NOTIFY confirmedTextChanged)
    Q_PROPERTY(QString pendingText READ pendingText WRITE setPendingText NOTIFY pendingTextChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The words on display (not those fading out): a line per paragraph, single spaces between words.
    Q_PROPERTY(QString displayedText READ displayedText NOTIFY displayedTextChanged)
public:
    enum Role {
        SlotIdRole = Qt::UserRole + 1,
        ParagraphIndexRole,
        HasCurrentRole,
        CurrentTextRole,
        CurrentIsPendingRole,
        HasOutgoingRole,
        OutgoingTextRole,
        OutgoingIsPendingRole,
        IsPunctuationOnlyCorrectionRole,
        CurrentRevealProgressRole,
        OutgoingRevealProgressRole,
        // A transition runs for the slot: the view animates its reveal and blurs it.
        TransitioningRole,
        // The parts of a punctuation-only correction (empty otherwise).
        SharedPrefixRole,
        OutgoingChangedRole,
        IncomingChangedRole,
        SharedSuffixRole,
    };
    static constexpr int firstSlotID = 10000;
    static constexpr double correctionDuration = 0.26;
    static constexpr double removalDuration = 0.22;

    explicit StreamingTranscriptTextViewModel(QObject* parent = nullptr);
    ~StreamingTranscriptTextViewModel() override;

    // The clock of the transitions; none puts the system clock back. Set before the texts change.
    void setClock(TooltipClock* clock) { m_clock = clock; }

    QString confirmedText() const { return m_confirmedText; }
    void setConfirmedText(const QString& text);
    QString pendingText() const { return m_pendingText; }
    void setPendingText(const QString& text);

    // The view came on screen: shows the texts settled. Later text changes animate. A model made in QML
    // appears when its component is complete.
    void appear();
    // Reconciles a text change that waits for the next turn of the event loop now (nothing when none waits).
    void reconcilePendingChange();

    int count() const { return int(m_rows.size()); }
    QString displayedText() const { return m_displayedText; }
    // The slots as the reconciliation keeps them, and the identifier counter.
    const QList<StreamingTranscriptSlotState>& displayedSlots() const { return m_slots; }
    int nextGeneratedSlotID() const { return m_nextGeneratedSlotID; }
    bool isTransitioning(int slotID) const { return m_transitioning.contains(slotID); }
    // The slot ids in row order.
    const QList<int>& rowSlotIDs() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void classBegin() override { }
    void componentComplete() override { appear(); }

signals:
    void confirmedTextChanged();
    void pendingTextChanged();
    void countChanged();
    void displayedTextChanged();

private:
    void scheduleReconciliation();
    void syncSlots(bool animated);
    void cancelPendingAnimationTasks();
    void replaceSlots(QList<StreamingTranscriptSlotState> slotList);
    void startCorrection(int slotID);
    void startRemoval(int slotID);
    const StreamingTranscriptSlotState* slotWithID(int slotID) const;
    StreamingTranscriptSlotState* slotWithID(int slotID);
    void reindex();
    void slotChanged(int slotID);
    void updateDisplayedText();
    TooltipClock& clock() const { return m_clock ? *m_clock : TooltipClock::system(); }

    QString m_confirmedText;
    QString m_pendingText;
    bool m_appeared = false;
    bool m_reconciliationScheduled = false;
    QList<StreamingTranscriptSlotState> m_slots;
    int m_nextGeneratedSlotID = firstSlotID;
    QHash<int, std::shared_ptr<void>> m_pendingAnimationTasks;
    QSet<int> m_transitioning;
    QList<int> m_rows;
    QHash<int, qsizetype> m_slotIndex;
    QHash<int, StreamingTranscriptPunctuationTransitionParts> m_parts;
    QString m_displayedText;
    TooltipClock* m_clock = nullptr;
};

} // namespace orvix
