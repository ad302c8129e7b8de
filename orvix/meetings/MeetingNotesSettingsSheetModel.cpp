/*
 * Holds the sheet's draft of a meeting type and scratch notes and hands it to a callback on save.
 * The setters change the draft and emit one shared signal, on which the view reads the index, the
 * message and canSave anew; these are computed from the draft at each call and not stored. Saving
 * checks the same canSave that the view reads.
 */
#include "meetings/MeetingNotesSettingsSheetModel.h"

#include <QVariantMap>

namespace orvix {

QString MeetingNotesSettingsSheetModel::scratchNotesLimitMessage()
{
    return QStringLiteral("Scratch notes are limited to 20,000 characters");
}

int MeetingNotesSettingsSheetModel::characterCount(const QString& text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair takes two places in the string but counts once: a letter followed by
        // one such pair has size 3 and count 2. A surrogate without its partner counts as one.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

MeetingNotesSettingsSheetModel::MeetingNotesSettingsSheetModel(const MeetingTypeDefinition& selectedMeetingType,
    QList<MeetingTypeDefinition> meetingTypes, const QString& scratchNotes, OnSave onSave, QObject* parent)
    : QObject(parent)
    , m_meetingTypes(std::move(meetingTypes))
    , m_onSave(std::move(onSave))
    , m_selectedMeetingTypeId(selectedMeetingType.id)
    , m_scratchNotesDraft(scratchNotes)
{
}

QVariantList MeetingNotesSettingsSheetModel::meetingTypeEntries() const
{
    QVariantList entries;
    for (const MeetingTypeDefinition& type : m_meetingTypes)
        entries.append(QVariantMap{{QStringLiteral("id"), type.id}, {QStringLiteral("name"), type.name}});
    return entries;
}

void MeetingNotesSettingsSheetModel::setSelectedMeetingTypeId(const QString& id)
{
    // Setting the same id again emits nothing, which keeps a two-way binding from circling.
    if (id == m_selectedMeetingTypeId)
        return;
    m_selectedMeetingTypeId = id;
    emit changed();
}

int MeetingNotesSettingsSheetModel::selectedIndex() const
{
    for (qsizetype i = 0; i < m_meetingTypes.size(); ++i) {
        if (m_meetingTypes.at(i).id == m_selectedMeetingTypeId)
            return int(i);
    }
    return -1;
}

void MeetingNotesSettingsSheetModel::setScratchNotesDraft(const QString& text)
{
    if (text == m_scratchNotesDraft)
        return;
    m_scratchNotesDraft = text;
    emit changed();
}

QString MeetingNotesSettingsSheetModel::validationMessage() const
{
    // Exactly 20,000 characters still pass; 20,001 give the message.
    return characterCount(m_scratchNotesDraft) > scratchNotesLimit ? scratchNotesLimitMessage() : QString();
}

bool MeetingNotesSettingsSheetModel::canSave() const
{
    return selectedIndex() >= 0 && validationMessage().isEmpty();
}

bool MeetingNotesSettingsSheetModel::save()
{
    // This check also rules out the index -1, which QList::at must not be given.
    if (!canSave())
        return false;
    // Copies: the callback may close the sheet, and this model with it.
    const MeetingTypeDefinition chosen = m_meetingTypes.at(selectedIndex());
    const QString notes = m_scratchNotesDraft;
    if (m_onSave)
        m_onSave(chosen, notes);
    return true;
}

} // namespace orvix
