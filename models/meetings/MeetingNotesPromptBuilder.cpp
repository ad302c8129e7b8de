#include "meetings/MeetingNotesPromptBuilder.h"

#include <QStringList>

namespace orvix::MeetingNotesPromptBuilder {

QString buildInstructions(const MeetingTypeDefinition& meetingType, const std::optional<QString>& scratchNotes)
{
    QStringList blocks{
        QStringLiteral("You are generating concise meeting notes in Markdown."),
        QStringLiteral("Meeting type: ") + meetingType.name,
        QStringLiteral("Keep the notes concise and not overly verbose.\nUse Markdown only."),
        meetingType.template_.rendered({
            u"Summarize the meeting clearly with the most important points only.",
            u"Use only the sections listed below.\n"
            u"Preserve the exact section order shown below.\n"
            u"Use the exact section header text shown below as Markdown headings.\n"
            u"Do not add extra sections.\n"
            u"If the transcript does not support a section, omit that section instead of fabricating content.\n"
            u"\n"
            u"Sections:\n",
            u"Organize the notes into a short, clear structure.\n"
            u"Focus on the most important decisions, action items, and next steps.",
        }),
    };
    const QString notes = scratchNotes.value_or(QString()).trimmed();
    if (!notes.isEmpty())
        blocks.append(QStringLiteral("Scratch notes from the recorder:\n") + notes);
    blocks.append(QStringLiteral("Base the notes only on the transcript and any scratch notes provided. Do not invent "
                                 "details."));
    blocks.append(QStringLiteral("Return only the meeting notes in Markdown. Do not include preamble, meta commentary, "
                                 "or explanatory notes."));
    return blocks.join(QStringLiteral("\n\n"));
}

} // namespace orvix::MeetingNotesPromptBuilder
