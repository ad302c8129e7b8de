#pragma once

#include "meetings/MeetingTypeDefinition.h"

#include <QList>
#include <QString>

#include <optional>

namespace orvix {

// Which of a draft's two contents is in force: the sections or the custom prompt.
enum class MeetingTemplateEditorStyle { structured, prompt };

namespace MeetingTemplateEditorStyles {
QList<MeetingTemplateEditorStyle> allCases();
QString rawValue(MeetingTemplateEditorStyle style);
// Exactly "structured" or "prompt", letter case included.
std::optional<MeetingTemplateEditorStyle> fromRawValue(QStringView raw);
// The segment's title ("Structured", "Custom Prompt") and its help line.
QString title(MeetingTemplateEditorStyle style);
QString helpText(MeetingTemplateEditorStyle style);
} // namespace MeetingTemplateEditorStyles

// One section of a structured template as the editor changes it.
struct MeetingTemplateSectionEditorDraft {
    QString id;
    QString title;
    QString prompt;
    bool isEnabledByDefault = true;

    bool operator==(const MeetingTemplateSectionEditorDraft&) const = default;

    // Keeps the stored section's flag: the editor has no control for it, so opening and saving a template must
    // not switch a disabled section back on.
    static MeetingTemplateSectionEditorDraft fromSection(const MeetingTemplateSection& section);
    // A new section added in the editor: a fresh upper-case UUID, empty texts, enabled.
    static MeetingTemplateSectionEditorDraft added();

    // Both texts non-blank once trimmed: the section is kept on save.
    bool isComplete() const;
    // One text given and the other blank: the section would be left out on save.
    bool isHalfFilled() const;
};

// The editable copy of a meeting type. Both contents are kept whatever the style, so switching the style back and
// forth loses nothing; only the chosen one is used on save. Nothing here trims what the user typed.
struct MeetingTemplateEditorDraft {
    std::optional<QString> id; // absent for a template never saved (a new one or a duplicate)
    QString name;
    QString description;
    QString icon;
    MeetingTemplateEditorStyle templateStyle = MeetingTemplateEditorStyle::structured;
    QString customPrompt;
    QList<MeetingTemplateSectionEditorDraft> sections;

    bool operator==(const MeetingTemplateEditorDraft&) const = default;

    // A new template: General's icon and the four sections of the general template.
    static MeetingTemplateEditorDraft blank();
    // A stored type's draft. A prompt type gets the default sections beside its prompt, so switching it to
    // structured offers them; a structured type keeps its own sections (none when it has none).
    static MeetingTemplateEditorDraft fromMeetingType(const MeetingTypeDefinition& type);

    // The chosen style's content could be saved: a non-blank prompt, or at least one complete section.
    bool hasValidContent() const;
    // A non-blank name and valid content: exactly the drafts `meetingTypeDefinition()` converts.
    bool canSave() const;

    // The meeting type to store, or nothing when `canSave()` is false: texts trimmed, only complete sections kept
    // (ids and flags unchanged), the other style's content dropped, a new upper-case UUID when there is no id.
    std::optional<MeetingTypeDefinition> meetingTypeDefinition() const;
};

} // namespace orvix
