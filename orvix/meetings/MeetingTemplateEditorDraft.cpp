/*
 * Converts between stored meeting types and the drafts the editor works on, and decides which
 * drafts can be saved. A draft starts from blank() or fromMeetingType(), is edited as plain data,
 * and goes back through meetingTypeDefinition(), which trims the texts and drops what is
 * incomplete. Blankness is judged on the trimmed text throughout, so the checks shown while
 * editing and the conversion agree on what counts as filled in. The style helpers map the two
 * styles to their stored names and their labels.
 */
#include "meetings/MeetingTemplateEditorDraft.h"

#include "UnicodeText.h"

#include <QUuid>

#include <algorithm>

namespace orvix {

namespace {

// Gives a new value at each call. QUuid writes its hexadecimal digits in lower case, hence the
// conversion.
QString newMeetingTemplateIdentifier()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

bool isBlankMeetingTemplateText(const QString& text)
{
    return unicode::trimmed(text).isEmpty();
}

QList<MeetingTemplateSectionEditorDraft> defaultMeetingTemplateSectionDrafts()
{
    QList<MeetingTemplateSectionEditorDraft> sections;
    for (const MeetingTemplateSection& section : MeetingStructuredTemplate::general().sections) {
        MeetingTemplateSectionEditorDraft draft = MeetingTemplateSectionEditorDraft::fromSection(section);
        draft.isEnabledByDefault = true; // the defaults always start enabled
        sections.append(draft);
    }
    return sections;
}

} // namespace

QList<MeetingTemplateEditorStyle> MeetingTemplateEditorStyles::allCases()
{
    return {MeetingTemplateEditorStyle::structured, MeetingTemplateEditorStyle::prompt};
}

QString MeetingTemplateEditorStyles::rawValue(MeetingTemplateEditorStyle style)
{
    return style == MeetingTemplateEditorStyle::structured ? QStringLiteral("structured") : QStringLiteral("prompt");
}

std::optional<MeetingTemplateEditorStyle> MeetingTemplateEditorStyles::fromRawValue(QStringView raw)
{
    if (raw == u"structured")
        return MeetingTemplateEditorStyle::structured;
    if (raw == u"prompt")
        return MeetingTemplateEditorStyle::prompt;
    return std::nullopt;
}

QString MeetingTemplateEditorStyles::title(MeetingTemplateEditorStyle style)
{
    return style == MeetingTemplateEditorStyle::structured ? QStringLiteral("Structured")
                                                           : QStringLiteral("Custom Prompt");
}

QString MeetingTemplateEditorStyles::helpText(MeetingTemplateEditorStyle style)
{
    return style == MeetingTemplateEditorStyle::structured
        ? QStringLiteral("Use reusable sections to shape the notes into a fixed outline.")
        : QStringLiteral("Use one custom instruction prompt to guide how notes are generated.");
}

MeetingTemplateSectionEditorDraft MeetingTemplateSectionEditorDraft::fromSection(const MeetingTemplateSection& section)
{
    return {.id = section.id,
        .title = section.title,
        .prompt = section.prompt,
        .isEnabledByDefault = section.isEnabledByDefault};
}

MeetingTemplateSectionEditorDraft MeetingTemplateSectionEditorDraft::added()
{
    return {.id = newMeetingTemplateIdentifier(), .title = {}, .prompt = {}, .isEnabledByDefault = true};
}

bool MeetingTemplateSectionEditorDraft::isComplete() const
{
    return !isBlankMeetingTemplateText(title) && !isBlankMeetingTemplateText(prompt);
}

bool MeetingTemplateSectionEditorDraft::isHalfFilled() const
{
    // The two tests differ only when exactly one text is blank. A section just added has both
    // blank, so it is left out on save without a warning.
    return isBlankMeetingTemplateText(title) != isBlankMeetingTemplateText(prompt);
}

MeetingTemplateEditorDraft MeetingTemplateEditorDraft::blank()
{
    // The id stays absent, which is what marks the draft as new, and the style keeps its
    // structured default.
    MeetingTemplateEditorDraft draft;
    draft.icon = MeetingTypePalette::generalMeetingType().icon;
    draft.sections = defaultMeetingTemplateSectionDrafts();
    return draft;
}

MeetingTemplateEditorDraft MeetingTemplateEditorDraft::fromMeetingType(const MeetingTypeDefinition& type)
{
    MeetingTemplateEditorDraft draft;
    draft.id = type.id;
    draft.name = type.name;
    draft.icon = type.icon;
    draft.description = type.description;
    // The pointer that is not null tells which content the type has. If both are null, the draft
    // keeps the structured style with no sections, and hasValidContent() is false until one is
    // completed.
    if (const QString* prompt = type.template_.promptValue()) {
        draft.templateStyle = MeetingTemplateEditorStyle::prompt;
        draft.customPrompt = *prompt;
        draft.sections = defaultMeetingTemplateSectionDrafts();
    } else if (const MeetingStructuredTemplate* structured = type.template_.structuredValue()) {
        draft.templateStyle = MeetingTemplateEditorStyle::structured;
        for (const MeetingTemplateSection& section : structured->sections)
            draft.sections.append(MeetingTemplateSectionEditorDraft::fromSection(section));
    }
    return draft;
}

bool MeetingTemplateEditorDraft::hasValidContent() const
{
    if (templateStyle == MeetingTemplateEditorStyle::prompt)
        return !isBlankMeetingTemplateText(customPrompt);
    // One complete section is enough; half-filled ones beside it do not block saving. With an
    // empty list any_of gives false.
    return std::any_of(sections.cbegin(), sections.cend(),
        [](const MeetingTemplateSectionEditorDraft& section) { return section.isComplete(); });
}

bool MeetingTemplateEditorDraft::canSave() const
{
    return !isBlankMeetingTemplateText(name) && hasValidContent();
}

// Its early returns must match canSave(): a condition added to one has to be added to the other,
// or Save would be enabled for a draft that converts to nothing.
std::optional<MeetingTypeDefinition> MeetingTemplateEditorDraft::meetingTypeDefinition() const
{
    const QString trimmedName = unicode::trimmed(name);
    if (trimmedName.isEmpty())
        return std::nullopt;
    MeetingTypeTemplate content;
    if (templateStyle == MeetingTemplateEditorStyle::prompt) {
        const QString prompt = unicode::trimmed(customPrompt);
        if (prompt.isEmpty())
            return std::nullopt;
        content = MeetingTypeTemplate::prompt(prompt);
    } else {
        MeetingStructuredTemplate structured;
        for (const MeetingTemplateSectionEditorDraft& section : sections) {
            // Of three sections, one complete, one half filled and one blank, only the first is
            // stored.
            if (!section.isComplete())
                continue;
            structured.sections.append(MeetingTemplateSection{.id = section.id,
                .title = unicode::trimmed(section.title),
                .prompt = unicode::trimmed(section.prompt),
                .isEnabledByDefault = section.isEnabledByDefault});
        }
        if (structured.sections.isEmpty())
            return std::nullopt;
        content = MeetingTypeTemplate::structured(std::move(structured));
    }
    // An existing id is kept, so the result stands for the same type as before. Without one,
    // converting the same draft twice gives two different ids, so a caller should convert once and
    // use that result.
    return MeetingTypeDefinition{.id = id.value_or(newMeetingTemplateIdentifier()),
        .name = trimmedName,
        .icon = icon,
        .description = unicode::trimmed(description),
        .template_ = std::move(content)};
}

} // namespace orvix
