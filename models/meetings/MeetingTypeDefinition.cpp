#include "meetings/MeetingTypeDefinition.h"

namespace orvix {

namespace {

constexpr QLatin1StringView kStructuredKey{"structured"};
constexpr QLatin1StringView kPromptKey{"prompt"};
// The single member under which an enumeration case keeps its unnamed value.
constexpr QLatin1StringView kCaseValueKey{"_0"};

MeetingTemplateSection section(const char* id, const char* title, const char* prompt)
{
    return {QString::fromUtf8(id), QString::fromUtf8(title), QString::fromUtf8(prompt), true};
}

} // namespace

// ---------------------------------------------------------------------------
// MeetingStructuredTemplate

QList<MeetingTemplateSection> MeetingStructuredTemplate::enabledSections() const
{
    QList<MeetingTemplateSection> enabled;
    for (const MeetingTemplateSection& s : sections) {
        if (s.isEnabledByDefault)
            enabled.append(s);
    }
    return enabled;
}

QString MeetingStructuredTemplate::renderedSections(QStringView preamble, QStringView emptyFallback) const
{
    const QList<MeetingTemplateSection> enabled = enabledSections();
    if (enabled.isEmpty())
        return emptyFallback.toString();
    QStringList rendered;
    rendered.reserve(enabled.size());
    for (qsizetype i = 0; i < enabled.size(); ++i) {
        rendered.append(QStringLiteral("%1. Header: %2\n   Content: %3")
                            .arg(QString::number(i + 1), enabled[i].title, enabled[i].prompt));
    }
    return preamble.toString() + rendered.join(QLatin1Char('\n'));
}

namespace {
// The built-in templates in catalogue order; the named accessors read this list.
enum BuiltInTemplate {
    generalTemplate,
    standupTemplate,
    oneOnOneTemplate,
    planningTemplate,
    interviewTemplate,
    reviewTemplate,
    retrospectiveTemplate
};

const MeetingStructuredTemplate& builtInTemplate(BuiltInTemplate which)
{
    static const QList<MeetingStructuredTemplate> templates{
        // general
        {{
            section("overview", "Overview", "Summarize the core purpose of the meeting and the main outcome."),
            section("key-decisions", "Key Decisions",
                "Capture concrete decisions that were made. If none were made, omit this section."),
            section(
                "action-items", "Action Items", "List action items with owners and due dates when they were stated."),
            section("next-steps", "Next Steps", "Summarize the immediate next steps or follow-up work."),
        }},
        // standup
        {{
            section(
                "team-status", "Team Status", "Summarize the overall team progress and major themes from the standup."),
            section("progress-updates", "Progress Updates",
                "Capture what people completed or advanced since the last standup."),
            section("blockers", "Blockers", "List blockers, risks, or dependencies that need attention."),
            section("next-steps", "Next Steps", "Summarize the immediate next work people committed to."),
        }},
        // oneOnOne
        {{
            section("updates", "Updates", "Summarize the important updates shared by both participants."),
            section("discussion-points", "Discussion Points",
                "Capture the main topics, concerns, or coaching discussion points."),
            section("support-needed", "Support Needed",
                "List asks, support needs, or decisions requiring manager follow-up."),
            section("action-items", "Action Items", "List concrete follow-up items with owners when available."),
        }},
        // planning
        {{
            section("objectives", "Objectives", "Summarize the planning goals and intended outcomes."),
            section("scope", "Scope", "Capture what is in scope, out of scope, or otherwise constrained."),
            section("decisions", "Decisions", "List concrete decisions about priorities, timeline, or approach."),
            section("action-items", "Action Items", "List assigned tasks, owners, and deadlines when stated."),
        }},
        // interview
        {{
            section("candidate-summary", "Candidate Summary",
                "Summarize the candidate\u2019s background and fit signals discussed in the interview."),
            section("strengths", "Strengths", "List the strongest positive signals and supporting examples."),
            section("concerns", "Concerns", "List concerns, gaps, or risks mentioned in the discussion."),
            section("recommendation", "Recommendation",
                "Summarize the recommendation or next interview decision if one was discussed."),
        }},
        // review
        {{
            section("summary", "Summary", "Summarize what was reviewed and the overall outcome."),
            section("feedback", "Feedback", "Capture the most important feedback raised during the review."),
            section("open-issues", "Open Issues", "List unresolved questions, risks, or requested revisions."),
            section("approvals-and-actions", "Approvals and Actions",
                "Record approvals, requested changes, and action items with owners when available."),
        }},
        // retrospective
        {{
            section("wins", "Wins", "List what went well and why it was successful."),
            section("pain-points", "Pain Points",
                "Capture problems, frustrations, or recurring issues raised in the retrospective."),
            section("lessons", "Lessons Learned", "Summarize key lessons or insights from the discussion."),
            section("action-items", "Action Items", "List improvement actions, owners, and follow-up steps."),
        }},
    };
    return templates[which];
}
} // namespace

MeetingStructuredTemplate MeetingStructuredTemplate::general()
{
    return builtInTemplate(generalTemplate);
}
MeetingStructuredTemplate MeetingStructuredTemplate::standup()
{
    return builtInTemplate(standupTemplate);
}
MeetingStructuredTemplate MeetingStructuredTemplate::oneOnOne()
{
    return builtInTemplate(oneOnOneTemplate);
}
MeetingStructuredTemplate MeetingStructuredTemplate::planning()
{
    return builtInTemplate(planningTemplate);
}
MeetingStructuredTemplate MeetingStructuredTemplate::interview()
{
    return builtInTemplate(interviewTemplate);
}
MeetingStructuredTemplate MeetingStructuredTemplate::review()
{
    return builtInTemplate(reviewTemplate);
}
MeetingStructuredTemplate MeetingStructuredTemplate::retrospective()
{
    return builtInTemplate(retrospectiveTemplate);
}

// ---------------------------------------------------------------------------
// MeetingTypeTemplate

QString MeetingTypeTemplate::rendered(const Wording& wording) const
{
    if (const QString* text = promptValue()) {
        const QString trimmed = text->trimmed();
        return trimmed.isEmpty() ? wording.emptyPromptFallback.toString() : trimmed;
    }
    return structuredValue()->renderedSections(wording.sectionsPreamble, wording.noSectionsFallback);
}

QString MeetingTypeTemplate::resolvedPrompt() const
{
    return rendered({
        u"Produce concise meeting notes in Markdown.",
        u"Produce concise meeting notes in Markdown.\n"
        u"Preserve the exact section order provided below.\n"
        u"Use the exact section header text provided below as Markdown headings.\n"
        u"Do not add extra sections.\n"
        u"Omit sections that are unsupported by the transcript instead of inventing content.\n"
        u"\n"
        u"Enabled sections:\n",
        u"Produce concise, well-structured meeting notes in Markdown.\n"
        u"Capture the most important decisions, action items, and next steps.",
    });
}

MeetingTypeTemplate MeetingTypeTemplate::decode(const JsonDecoder& decoder)
{
    // Only the two case names count; any other member is ignored.
    const bool hasStructured = decoder.contains(kStructuredKey);
    const bool hasPrompt = decoder.contains(kPromptKey);
    if (hasStructured == hasPrompt) {
        throw DecodingError(DecodingError::Kind::typeMismatch, decoder.codingPath(),
            QStringLiteral("Invalid number of keys found, expected one."));
    }
    const QLatin1StringView key = hasStructured ? kStructuredKey : kPromptKey;
    const JsonDecoder payload(decoder.value(key), decoder.options(), decoder.pathTo(key));
    if (hasStructured)
        return structured(payload.decode<MeetingStructuredTemplate>(kCaseValueKey));
    return prompt(payload.decode<QString>(kCaseValueKey));
}

void MeetingTypeTemplate::encode(JsonEncoder& encoder) const
{
    JsonEncoder payload(encoder.options());
    if (const QString* text = promptValue()) {
        payload.encode(kCaseValueKey, *text);
        encoder.encodeRaw(kPromptKey, payload.object());
    } else {
        payload.encode(kCaseValueKey, *structuredValue());
        encoder.encodeRaw(kStructuredKey, payload.object());
    }
}

// ---------------------------------------------------------------------------
// Hashing: every field in declaration order; a template hashes its case
// number first, and a structured template its section count.

size_t qHash(const MeetingTemplateSection& s, size_t seed) noexcept
{
    return qHashMulti(seed, s.id, s.title, s.prompt, s.isEnabledByDefault);
}

size_t qHash(const MeetingStructuredTemplate& value, size_t seed) noexcept
{
    seed = ::qHash(value.sections.size(), seed);
    for (const MeetingTemplateSection& s : value.sections)
        seed = qHash(s, seed);
    return seed;
}

size_t qHash(const MeetingTypeTemplate& value, size_t seed) noexcept
{
    if (const QString* text = value.promptValue())
        return qHashMulti(seed, 1, *text);
    return qHashMulti(seed, 0, *value.structuredValue());
}

size_t qHash(const MeetingTypeDefinition& d, size_t seed) noexcept
{
    return qHashMulti(seed, d.id, d.name, d.icon, d.description, d.template_);
}

// ---------------------------------------------------------------------------
// MeetingTypePalette

namespace MeetingTypePalette {

namespace {
MeetingTypeDefinition builtIn(
    const char* id, const char* name, const char* icon, const char* description, MeetingStructuredTemplate sections)
{
    return {QString::fromUtf8(id), QString::fromUtf8(name), QString::fromUtf8(icon), QString::fromUtf8(description),
        MeetingTypeTemplate::structured(std::move(sections))};
}

// The built-in types in catalogue order; the single accessors read this list.
const QList<MeetingTypeDefinition>& builtInTypes()
{
    static const QList<MeetingTypeDefinition> value{
        builtIn("general", "General", "person.2.wave.2", "General-purpose meeting notes for mixed discussions.",
            MeetingStructuredTemplate::general()),
        builtIn("standup", "Standup", "chart.bar", "Daily standup notes focused on progress, blockers, and next steps.",
            MeetingStructuredTemplate::standup()),
        builtIn("one-on-one", "1:1", "person.2",
            "Recurring one-on-one notes focused on updates, coaching, and follow-up.",
            MeetingStructuredTemplate::oneOnOne()),
        builtIn("planning", "Planning", "calendar",
            "Planning meeting notes for decisions, scope, and execution details.",
            MeetingStructuredTemplate::planning()),
        builtIn("interview", "Interview", "person.crop.rectangle.badge.plus",
            "Interview notes covering strengths, concerns, and recommendation.",
            MeetingStructuredTemplate::interview()),
        builtIn("review", "Review", "checklist", "Review notes for feedback, risks, and approvals.",
            MeetingStructuredTemplate::review()),
        builtIn("retrospective", "Retrospective", "arrow.triangle.2.circlepath",
            "Retrospective notes centered on wins, pain points, and action items.",
            MeetingStructuredTemplate::retrospective()),
    };
    return value;
}

} // namespace

QList<MeetingTypeDefinition> defaultMeetingTypes()
{
    return builtInTypes();
}
MeetingTypeDefinition generalMeetingType()
{
    return builtInTypes()[0];
}
MeetingTypeDefinition standupMeetingType()
{
    return builtInTypes()[1];
}
MeetingTypeDefinition oneOnOneMeetingType()
{
    return builtInTypes()[2];
}
MeetingTypeDefinition planningMeetingType()
{
    return builtInTypes()[3];
}
MeetingTypeDefinition interviewMeetingType()
{
    return builtInTypes()[4];
}
MeetingTypeDefinition reviewMeetingType()
{
    return builtInTypes()[5];
}
MeetingTypeDefinition retrospectiveMeetingType()
{
    return builtInTypes()[6];
}

QStringList allIconSymbols()
{
    static const QStringList value{
        QStringLiteral("person.2.wave.2"),
        QStringLiteral("bolt"),
        QStringLiteral("chart.bar"),
        QStringLiteral("chart.line.uptrend.xyaxis"),
        QStringLiteral("person.2"),
        QStringLiteral("calendar"),
        QStringLiteral("person.crop.rectangle.badge.plus"),
        QStringLiteral("checklist"),
        QStringLiteral("arrow.triangle.2.circlepath"),
        QStringLiteral("bubble.left.and.text.bubble.right"),
        QStringLiteral("briefcase"),
        QStringLiteral("building.2"),
        QStringLiteral("doc.text"),
        QStringLiteral("dollarsign"),
        QStringLiteral("exclamationmark.triangle"),
        QStringLiteral("flag"),
        QStringLiteral("graduationcap"),
        QStringLiteral("lightbulb"),
        QStringLiteral("list.bullet.rectangle"),
        QStringLiteral("megaphone"),
        QStringLiteral("rocket"),
        QStringLiteral("target"),
    };
    return value;
}

} // namespace MeetingTypePalette

QList<MeetingTypeDefinition> meetingTypesIncludingGeneral(const QList<MeetingTypeDefinition>& types)
{
    const QString generalId = MeetingTypePalette::generalMeetingType().id;
    for (const MeetingTypeDefinition& type : types) {
        if (type.id == generalId)
            return types;
    }
    return QList<MeetingTypeDefinition>{MeetingTypePalette::generalMeetingType()} + types;
}

} // namespace orvix
