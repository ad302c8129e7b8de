#pragma once

#include "meetings/MeetingTypeDefinition.h"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

// The sheet in which the user picks one meeting's type and edits its scratch notes. It edits copies only and
// hands the chosen type (the list's own entry, unchanged) and the text as typed to its caller on Save; Cancel
// drops them. Save finds the first entry with the picked id and does nothing when none has it. Notes longer
// than the limit are kept in the editor but cannot be saved.
class MeetingNotesSettingsSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the meeting page makes it")
    Q_PROPERTY(QVariantList meetingTypes READ meetingTypeEntries CONSTANT)
    Q_PROPERTY(QString selectedMeetingTypeId READ selectedMeetingTypeId WRITE setSelectedMeetingTypeId NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString scratchNotesDraft READ scratchNotesDraft WRITE setScratchNotesDraft NOTIFY changed)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
public:
    static constexpr int scratchNotesLimit = 20'000;
    static QString scratchNotesLimitMessage();
    // Characters as the user counts them: a character outside the basic plane is one.
    static int characterCount(const QString& text);

    using OnSave = std::function<void(const MeetingTypeDefinition& meetingType, const QString& scratchNotes)>;

    MeetingNotesSettingsSheetModel(const MeetingTypeDefinition& selectedMeetingType,
        QList<MeetingTypeDefinition> meetingTypes, const QString& scratchNotes, OnSave onSave,
        QObject* parent = nullptr);

    // id and name of each entry, in list order.
    QVariantList meetingTypeEntries() const;
    QString selectedMeetingTypeId() const { return m_selectedMeetingTypeId; }
    void setSelectedMeetingTypeId(const QString& id);
    // The first entry with the picked id; -1 when none has it.
    int selectedIndex() const;
    QString scratchNotesDraft() const { return m_scratchNotesDraft; }
    void setScratchNotesDraft(const QString& text);
    QString validationMessage() const;
    // An entry has the picked id and the notes are within the limit.
    bool canSave() const;

    // Hands the result back; false (the sheet stays open) when nothing could be handed back.
    Q_INVOKABLE bool save();

signals:
    void changed();

private:
    QList<MeetingTypeDefinition> m_meetingTypes;
    OnSave m_onSave;
    QString m_selectedMeetingTypeId;
    QString m_scratchNotesDraft;
};

} // namespace orvix
