/*
 * Holds one meeting template draft while it is edited and offers its sections to QML as a list
 * model. The setters change the draft and emit draftChanged() when something differs; the error
 * texts are worked out from the draft whenever they are read, not stored. The model has no rows of
 * its own: it reads the editor's draft through a reference, so a change to the section list must
 * be wrapped in the model's matching begin and end calls. load() replaces both the draft and the
 * names it is checked against.
 */
#include "meetings/MeetingTemplateEditor.h"

#include "UnicodeText.h"

#include <QVariantMap>

#include <algorithm>
#include <functional>

namespace orvix {

namespace {

// Reduces a name to the form in which two names count as the same: " Stand-Up " and "stand-up"
// both become "stand-up". load() and isNameTaken() must share it, or a clash would be missed.
QString meetingTemplateNameKey(const QString& name)
{
    return unicode::trimmed(name).toCaseFolded();
}

} // namespace

MeetingTemplateSectionsModel::MeetingTemplateSectionsModel(MeetingTemplateEditor& editor) : m_editor(editor) { }

int MeetingTemplateSectionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_editor.m_draft.sections.size());
}

QVariant MeetingTemplateSectionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const MeetingTemplateSectionEditorDraft& section = m_editor.m_draft.sections.at(index.row());
    switch (role) {
    case sectionIdRole:
        return section.id;
    case titleRole:
        return section.title;
    case promptRole:
        return section.prompt;
    case enabledRole:
        return section.isEnabledByDefault;
    case incompleteMessageRole:
        return section.isHalfFilled() ? QStringLiteral("Needs a title and an instruction, or it is left out")
                                      : QString();
    default:
        return {};
    }
}

QHash<int, QByteArray> MeetingTemplateSectionsModel::roleNames() const
{
    return {{sectionIdRole, "sectionId"}, {titleRole, "title"}, {promptRole, "prompt"},
        {enabledRole, "isEnabledByDefault"}, {incompleteMessageRole, "incompleteMessage"}};
}

MeetingTemplateEditor::MeetingTemplateEditor(QObject* parent) : QObject(parent) { }

void MeetingTemplateEditor::load(MeetingTemplateEditorDraft draft, QStringList otherNames)
{
    m_sections.beginResetModel();
    // The model reads m_draft directly, so the swap has to lie between the two reset calls.
    m_draft = std::move(draft);
    m_sections.endResetModel();
    m_otherNames.clear();
    for (const QString& name : otherNames)
        m_otherNames.append(meetingTemplateNameKey(name));
    emit m_sections.countChanged();
    // Emitted last, once the other names are in place: nameError() reads them as soon as this is
    // heard.
    emit draftChanged();
}

QString MeetingTemplateEditor::title() const
{
    return isNew() ? QStringLiteral("New Meeting Template") : QStringLiteral("Edit Meeting Template");
}

void MeetingTemplateEditor::setName(const QString& name)
{
    const QString kept = name.left(maximumNameLength);
    if (kept == m_draft.name) {
        if (kept != name)
            emit draftChanged(); // the field shows the refused text until it hears the kept one
        return;
    }
    m_draft.name = kept;
    emit draftChanged();
}

void MeetingTemplateEditor::setDescription(const QString& description)
{
    if (description == m_draft.description)
        return;
    m_draft.description = description;
    emit draftChanged();
}

void MeetingTemplateEditor::setIcon(const QString& icon)
{
    if (icon == m_draft.icon)
        return;
    m_draft.icon = icon;
    emit draftChanged();
}

void MeetingTemplateEditor::setTemplateStyle(const QString& raw)
{
    const std::optional<MeetingTemplateEditorStyle> style = MeetingTemplateEditorStyles::fromRawValue(raw);
    // An unknown raw value is ignored just like the style already in force, and the draft stays as
    // it was.
    if (!style || *style == m_draft.templateStyle)
        return;
    m_draft.templateStyle = *style;
    emit draftChanged();
}

void MeetingTemplateEditor::setCustomPrompt(const QString& prompt)
{
    if (prompt == m_draft.customPrompt)
        return;
    m_draft.customPrompt = prompt;
    emit draftChanged();
}

bool MeetingTemplateEditor::isNameTaken() const
{
    const QString key = meetingTemplateNameKey(m_draft.name);
    // A blank name has an empty key and never counts as taken; nameError() reports it as missing
    // instead.
    return !key.isEmpty() && m_otherNames.contains(key);
}

QString MeetingTemplateEditor::nameError() const
{
    if (unicode::trimmed(m_draft.name).isEmpty())
        return QStringLiteral("A meeting type needs a name");
    if (isNameTaken())
        return QStringLiteral("Another meeting type has this name");
    return {};
}

QString MeetingTemplateEditor::customPromptError() const
{
    if (m_draft.templateStyle == MeetingTemplateEditorStyle::prompt && !m_draft.hasValidContent())
        return QStringLiteral("The custom prompt needs instructions");
    return {};
}

QString MeetingTemplateEditor::sectionsError() const
{
    if (m_draft.templateStyle == MeetingTemplateEditorStyle::structured && !m_draft.hasValidContent())
        return QStringLiteral("At least one section needs a title and an instruction");
    return {};
}

QVariantList MeetingTemplateEditor::styleOptions() const
{
    QVariantList options;
    for (MeetingTemplateEditorStyle style : MeetingTemplateEditorStyles::allCases()) {
        options.append(QVariantMap{{QStringLiteral("value"), MeetingTemplateEditorStyles::rawValue(style)},
            {QStringLiteral("title"), MeetingTemplateEditorStyles::title(style)},
            {QStringLiteral("helpText"), MeetingTemplateEditorStyles::helpText(style)}});
    }
    return options;
}

// Both section setters go through here. The callback gets the stored section by reference and must
// not add or remove sections, which could leave that reference dangling. A row outside the list is
// ignored.
void MeetingTemplateEditor::changeSection(
    int row, const std::function<void(MeetingTemplateSectionEditorDraft&)>& change)
{
    if (row < 0 || row >= m_draft.sections.size())
        return;
    MeetingTemplateSectionEditorDraft& section = m_draft.sections[row];
    const MeetingTemplateSectionEditorDraft before = section;
    change(section);
    if (section == before)
        return;
    const QModelIndex index = m_sections.index(row);
    // No role list is given, so the whole row is read again: a new title can also change
    // incompleteMessage. With the prompt blank, typing "Goals" as the title makes the section half
    // filled.
    emit m_sections.dataChanged(index, index);
    emit draftChanged();
}

void MeetingTemplateEditor::setSectionTitle(int row, const QString& title)
{
    changeSection(row, [&](MeetingTemplateSectionEditorDraft& section) { section.title = title; });
}

void MeetingTemplateEditor::setSectionPrompt(int row, const QString& prompt)
{
    changeSection(row, [&](MeetingTemplateSectionEditorDraft& section) { section.prompt = prompt; });
}

void MeetingTemplateEditor::addSection()
{
    const int row = int(m_draft.sections.size());
    m_sections.beginInsertRows({}, row, row);
    m_draft.sections.append(MeetingTemplateSectionEditorDraft::added());
    m_sections.endInsertRows();
    emit m_sections.countChanged();
    emit draftChanged();
}

void MeetingTemplateEditor::removeSection(const QString& sectionId)
{
    bool removed = false;
    // Runs from the last row to the first, so that a removal shifts only rows already visited.
    // With matches at rows 1 and 2, removing row 2 leaves row 1 where it was.
    for (int row = int(m_draft.sections.size()) - 1; row >= 0; --row) {
        if (m_draft.sections.at(row).id != sectionId)
            continue;
        m_sections.beginRemoveRows({}, row, row);
        m_draft.sections.removeAt(row);
        m_sections.endRemoveRows();
        removed = true;
    }
    if (!removed)
        return;
    emit m_sections.countChanged();
    emit draftChanged();
}

void MeetingTemplateEditor::moveSection(int from, int to)
{
    const int count = int(m_draft.sections.size());
    // An empty list stops here too, since no index is below a count of 0. The clamp that follows
    // needs this: its upper bound would otherwise be -1, below its lower one.
    if (from < 0 || from >= count)
        return;
    to = std::clamp(to, 0, count - 1);
    if (to == from)
        return;
    // The model's destination is the row the moved one goes before, counted before the move.
    m_sections.beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // QList::move() takes the final index, unlike the model. Moving row 1 to 2 announces
    // destination 3, while moving row 2 to 1 announces 1.
    m_draft.sections.move(from, to);
    m_sections.endMoveRows();
    emit draftChanged();
}

} // namespace orvix
