#pragma once

#include "meetings/MeetingTemplateEditorDraft.h"

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvix {

class MeetingTemplateEditor;

// The draft's sections for the editor's list, one row each, moved and removed in place so that a row keeps its
// item (and the field its focus) while the list changes. Roles: sectionId, title, prompt, isEnabledByDefault and
// incompleteMessage (the warning of a half-filled section, else empty).
class MeetingTemplateSectionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the meeting template editor owns it")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role { sectionIdRole = Qt::UserRole + 1, titleRole, promptRole, enabledRole, incompleteMessageRole };

    explicit MeetingTemplateSectionsModel(MeetingTemplateEditor& editor);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    int count() const { return rowCount(); }

signals:
    void countChanged();

private:
    friend class MeetingTemplateEditor;
    MeetingTemplateEditor& m_editor;
};

// The editor sheet's state: one draft, changed field by field as the user types, with what keeps Save disabled
// and the messages that say why at the fields. It stores nothing; its host converts and saves the draft.
class MeetingTemplateEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the meeting settings host owns it")
    Q_PROPERTY(bool isNew READ isNew NOTIFY draftChanged)
    Q_PROPERTY(QString title READ title NOTIFY draftChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY draftChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY draftChanged)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY draftChanged)
    Q_PROPERTY(QString templateStyle READ templateStyle WRITE setTemplateStyle NOTIFY draftChanged)
    Q_PROPERTY(QString customPrompt READ customPrompt WRITE setCustomPrompt NOTIFY draftChanged)
    Q_PROPERTY(orvix::MeetingTemplateSectionsModel* sections READ sections CONSTANT)
    Q_PROPERTY(bool canRemoveSections READ canRemoveSections NOTIFY draftChanged)
    Q_PROPERTY(QString nameError READ nameError NOTIFY draftChanged)
    Q_PROPERTY(QString customPromptError READ customPromptError NOTIFY draftChanged)
    Q_PROPERTY(QString sectionsError READ sectionsError NOTIFY draftChanged)
    Q_PROPERTY(bool isSaveDisabled READ isSaveDisabled NOTIFY draftChanged)
    // The segmented field's options: {"value", "title", "helpText"}, structured first.
    Q_PROPERTY(QVariantList styleOptions READ styleOptions CONSTANT)
    Q_PROPERTY(QStringList availableIcons READ availableIcons CONSTANT)
public:
    static constexpr int maximumNameLength = 60;

    explicit MeetingTemplateEditor(QObject* parent = nullptr);

    // Starts editing `draft`; `otherNames` are the names of every other meeting type, which this one may not take.
    void load(MeetingTemplateEditorDraft draft, QStringList otherNames);
    const MeetingTemplateEditorDraft& draft() const { return m_draft; }

    bool isNew() const { return !m_draft.id.has_value(); }
    QString title() const;
    QString name() const { return m_draft.name; }
    // Text past the sixtieth character is refused.
    void setName(const QString& name);
    QString description() const { return m_draft.description; }
    void setDescription(const QString& description);
    QString icon() const { return m_draft.icon; }
    void setIcon(const QString& icon);
    QString templateStyle() const { return MeetingTemplateEditorStyles::rawValue(m_draft.templateStyle); }
    void setTemplateStyle(const QString& raw);
    QString customPrompt() const { return m_draft.customPrompt; }
    void setCustomPrompt(const QString& prompt);
    MeetingTemplateSectionsModel* sections() { return &m_sections; }
    bool canRemoveSections() const { return m_draft.sections.size() > 1; }

    // "A meeting type needs a name" for a blank name, "Another meeting type has this name" for one that another
    // type has (trimmed, any letter case); empty otherwise.
    QString nameError() const;
    QString customPromptError() const;
    QString sectionsError() const;
    bool isNameTaken() const;
    // The draft cannot be converted, or its name is another type's.
    bool isSaveDisabled() const { return !m_draft.canSave() || isNameTaken(); }

    QVariantList styleOptions() const;
    QStringList availableIcons() const { return MeetingTypePalette::allIconSymbols(); }

    Q_INVOKABLE void setSectionTitle(int row, const QString& title);
    Q_INVOKABLE void setSectionPrompt(int row, const QString& prompt);
    // Appends an empty section with a new id.
    Q_INVOKABLE void addSection();
    // Removes every section with this id.
    Q_INVOKABLE void removeSection(const QString& sectionId);
    // Moves the section at `from` so that it ends at `to` (both clamped to the list); the drag and the
    // Move Up/Move Down actions use it.
    Q_INVOKABLE void moveSection(int from, int to);

signals:
    void draftChanged();

private:
    friend class MeetingTemplateSectionsModel;
    void changeSection(int row, const std::function<void(MeetingTemplateSectionEditorDraft&)>& change);

    MeetingTemplateEditorDraft m_draft = MeetingTemplateEditorDraft::blank();
    QStringList m_otherNames; // trimmed and case-folded
    MeetingTemplateSectionsModel m_sections{*this};
};

} // namespace orvix
