#pragma once

#include "Coding.h"

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <tuple>
#include <variant>

namespace orvix {

// One section of a structured notes template: the heading the notes must
// carry and the instruction for what goes under it.
struct MeetingTemplateSection {
    QString id;
    QString title;
    QString prompt;
    bool isEnabledByDefault = false;

    bool operator==(const MeetingTemplateSection&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &MeetingTemplateSection::id), field("title", &MeetingTemplateSection::title),
            field("prompt", &MeetingTemplateSection::prompt),
            field("isEnabledByDefault", &MeetingTemplateSection::isEnabledByDefault)};
    }
};

// Notes that follow an ordered list of sections.
struct MeetingStructuredTemplate {
    QList<MeetingTemplateSection> sections;

    bool operator==(const MeetingStructuredTemplate&) const = default;
    static constexpr auto codingFields() { return std::tuple{field("sections", &MeetingStructuredTemplate::sections)}; }

    // The sections that take part in the notes, in order.
    QList<MeetingTemplateSection> enabledSections() const;

    // The enabled sections numbered from 1, each as "N. Header: <title>" and
    // "   Content: <prompt>" (stored text, untrimmed), after `preamble`;
    // `emptyFallback` when none is enabled.
    QString renderedSections(QStringView preamble, QStringView emptyFallback) const;

    // The built-in templates. Each read hands out a copy.
    static MeetingStructuredTemplate general();
    static MeetingStructuredTemplate standup();
    static MeetingStructuredTemplate oneOnOne();
    static MeetingStructuredTemplate planning();
    static MeetingStructuredTemplate interview();
    static MeetingStructuredTemplate review();
    static MeetingStructuredTemplate retrospective();
};

// How the notes of a meeting type are written: a structured list of sections
// or the user's free instruction text.
//
// JSON keeps the enumeration-with-payload form that stored settings already
// hold: {"structured": {"_0": {...}}} or {"prompt": {"_0": "..."}}.
class MeetingTypeTemplate {
public:
    enum class Kind { structured, prompt };

    MeetingTypeTemplate() = default; // an empty structured template; containers need a default
    static MeetingTypeTemplate structured(MeetingStructuredTemplate value)
    {
        return MeetingTypeTemplate(std::move(value));
    }
    static MeetingTypeTemplate prompt(QString text) { return MeetingTypeTemplate(std::move(text)); }

    Kind kind() const { return m_value.index() == 0 ? Kind::structured : Kind::prompt; }
    // The case's value, or nullptr for the other case.
    const MeetingStructuredTemplate* structuredValue() const
    {
        return std::get_if<MeetingStructuredTemplate>(&m_value);
    }
    const QString* promptValue() const { return std::get_if<QString>(&m_value); }

    // The texts around a rendered template. The stored prompt snapshot and
    // the notes-generation prompt render templates alike but word them apart.
    struct Wording {
        QStringView emptyPromptFallback; // for a prompt that is blank once trimmed
        QStringView sectionsPreamble; // before the numbered sections
        QStringView noSectionsFallback; // for a structured template with nothing enabled
    };
    // A prompt template as its trimmed text; a structured one as its enabled sections.
    QString rendered(const Wording& wording) const;

    // The template as instruction text; stored with a meeting's transcript as
    // the snapshot of its type's prompt.
    QString resolvedPrompt() const;

    bool operator==(const MeetingTypeTemplate&) const = default;

    static MeetingTypeTemplate decode(const JsonDecoder& decoder);
    void encode(JsonEncoder& encoder) const;

private:
    explicit MeetingTypeTemplate(MeetingStructuredTemplate value) : m_value(std::move(value)) { }
    explicit MeetingTypeTemplate(QString text) : m_value(std::move(text)) { }

    std::variant<MeetingStructuredTemplate, QString> m_value;
};

// A kind of meeting with its notes template. The user's list lives in the
// settings under "meetingTypes"; "general" is the fallback type.
struct MeetingTypeDefinition {
    QString id;
    QString name;
    QString icon;
    QString description;
    // `template` in the JSON form; the trailing underscore only avoids the keyword.
    MeetingTypeTemplate template_;

    bool operator==(const MeetingTypeDefinition&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("id", &MeetingTypeDefinition::id), field("name", &MeetingTypeDefinition::name),
            field("icon", &MeetingTypeDefinition::icon), field("description", &MeetingTypeDefinition::description),
            field("template", &MeetingTypeDefinition::template_)};
    }

    QString resolvedPrompt() const { return template_.resolvedPrompt(); }
};

size_t qHash(const MeetingTemplateSection& section, size_t seed = 0) noexcept;
size_t qHash(const MeetingStructuredTemplate& value, size_t seed = 0) noexcept;
size_t qHash(const MeetingTypeTemplate& value, size_t seed = 0) noexcept;
size_t qHash(const MeetingTypeDefinition& value, size_t seed = 0) noexcept;

// The built-in meeting types and the icons offered when editing one.
namespace MeetingTypePalette {

// The seven built-in types, "general" first; the default of the
// "meetingTypes" setting. Each read hands out a copy.
QList<MeetingTypeDefinition> defaultMeetingTypes();

MeetingTypeDefinition generalMeetingType();
MeetingTypeDefinition standupMeetingType();
MeetingTypeDefinition oneOnOneMeetingType();
MeetingTypeDefinition planningMeetingType();
MeetingTypeDefinition interviewMeetingType();
MeetingTypeDefinition reviewMeetingType();
MeetingTypeDefinition retrospectiveMeetingType();

// The 22 symbol names offered in the icon picker, in display order.
QStringList allIconSymbols();

} // namespace MeetingTypePalette

// The user's list with the built-in general type in front when no entry has its id; a list that has one,
// edited or not, comes back as it is. Everything that resolves a meeting type from the list goes through it,
// so "general" always resolves.
QList<MeetingTypeDefinition> meetingTypesIncludingGeneral(const QList<MeetingTypeDefinition>& types);

} // namespace orvix
