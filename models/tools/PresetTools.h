#pragma once

// The catalogue of preset tools as data rows: name, prompt, type and order of
// each, and the default writing tools built from them. A schema version
// whose presets read the same shares a table; a tool class builds its presets
// from the rows through makePreset().

#include "tools/Prompts.h"
#include "tools/ToolVocabulary.h"

#include <QList>
#include <QString>

#include <array>
#include <memory>
#include <optional>

namespace orvix::PresetTools {

enum Preset {
    makeProfessional,
    notes,
    fixGrammar,
    makeFriendlier,
    technicalDocumentation,
    emailFormatting,
    codeComment,
    summarization,
    shorten,
    expand
};

struct Row {
    Preset preset;
    QLatin1StringView name;
    QLatin1StringView prompt;
    ToolTypeCase::Value toolType;
    qint64 order;
};

// The short prompts: versions 4 and 5 and the current version.
inline constexpr Row shortPrompts[] = {
    {makeProfessional, QLatin1StringView("Make professional"), Prompts::makeProfessional, ToolTypeCase::textEnhancement,
        0},
    {notes, QLatin1StringView("Notes"), Prompts::notes, ToolTypeCase::prompt, 0},
    {fixGrammar, QLatin1StringView("Fix grammar"), Prompts::fixGrammar, ToolTypeCase::textEnhancement, 0},
    {makeFriendlier, QLatin1StringView("Make friendlier"), Prompts::makeFriendlier, ToolTypeCase::textEnhancement, 0},
    {technicalDocumentation, QLatin1StringView("Technical Documentation"), Prompts::technicalDocumentation,
        ToolTypeCase::textEnhancement, 0},
    {emailFormatting, QLatin1StringView("Email Formatting"), Prompts::emailFormatting, ToolTypeCase::textEnhancement,
        0},
    {codeComment, QLatin1StringView("Code Comment"), Prompts::codeComment, ToolTypeCase::textEnhancement, 1},
    {summarization, QLatin1StringView("Summarize"), Prompts::summarization, ToolTypeCase::prompt, 0},
    {shorten, QLatin1StringView("Shorten"), Prompts::shorten, ToolTypeCase::textEnhancement, 0},
    {expand, QLatin1StringView("Expand"), Prompts::expand, ToolTypeCase::textEnhancement, 0},
};

// The long prompts: versions 1 to 3. They are the short ones but for four
// texts that also say what to return.
inline constexpr auto longPrompts = [] {
    std::array<Row, std::size(shortPrompts)> rows{};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = shortPrompts[i];
        switch (rows[i].preset) {
        case makeProfessional:
            rows[i].prompt = Prompts::makeProfessionalLong;
            break;
        case fixGrammar:
            rows[i].prompt = Prompts::fixGrammarLong;
            break;
        case makeFriendlier:
            rows[i].prompt = Prompts::makeFriendlierLong;
            break;
        case shorten:
            rows[i].prompt = Prompts::shortenLong;
            break;
        default:
            break;
        }
    }
    return rows;
}();

template <class Table>
constexpr const Row& row(const Table& table, Preset preset)
{
    for (const Row& r : table) {
        if (r.preset == preset)
            return r;
    }
    return table[0];
}

// The default writing tools, in order: the preset each is built from, its
// name and its icon.
struct WritingToolRow {
    Preset preset;
    QLatin1StringView name;
    QLatin1StringView icon;
};
inline constexpr WritingToolRow writingTools[] = {
    {makeProfessional, QLatin1StringView("Professional"), QLatin1StringView("briefcase")},
    {shorten, QLatin1StringView("Concise"), QLatin1StringView("text.badge.minus")},
    {makeFriendlier, QLatin1StringView("Friendly"), QLatin1StringView("face.smiling")},
    {fixGrammar, QLatin1StringView("Proofread"), QLatin1StringView("text.magnifyingglass")},
};

// A new tool of the class from a row, in no store: enabled, no icon, the given
// model (none unless a version's preset names one), and where the version's
// tool has a scope the defaults of its arguments (for transcription, eligible
// for writing).
template <class Tool>
std::shared_ptr<Tool> makePreset(const Row& r, decltype(Tool::Arguments::modelConfig) modelConfig = {})
{
    return Tool::make({.name = QString(r.name),
        .prompt = QString(r.prompt),
        .toolType = r.toolType,
        .modelConfig = std::move(modelConfig),
        .isEnabled = true,
        .order = r.order});
}

template <class Tool>
std::shared_ptr<Tool> makeTranslation(const QString& targetLanguage)
{
    const Row r{summarization, QLatin1StringView(), QLatin1StringView(), ToolTypeCase::prompt, 0};
    auto tool = makePreset<Tool>(r);
    tool->setName(QStringLiteral("Translate to ") + targetLanguage);
    tool->setPrompt(QString(Prompts::translationLead) + targetLanguage + QString(Prompts::translationTail));
    return tool;
}

// The four writing tools from the version's presets, renamed, numbered and
// scoped for writing; `withIcons` gives each its icon (a version whose tools
// have no icon gets none).
template <class Tool, class Table>
QList<std::shared_ptr<Tool>> makeWritingTools(const Table& table, bool withIcons)
{
    QList<std::shared_ptr<Tool>> tools;
    qint64 order = 0;
    for (const WritingToolRow& w : writingTools) {
        auto tool = makePreset<Tool>(row(table, w.preset));
        tool->setName(QString(w.name));
        if constexpr (requires { tool->icon(); }) {
            if (withIcons)
                tool->setIcon(QString(w.icon));
        }
        tool->setOrder(order++);
        tool->setScope(ToolScope::writing);
        tools.append(tool);
    }
    return tools;
}

} // namespace orvix::PresetTools

// Defines a tool class's preset factories that build straight from the rows of
// `table` (every preset but the Email Formatting one, whose model differs by
// version, and the writing tools, which not every version has); used once in
// the class's namespace.
#define ORVIX_PRESET_TOOLS(Tool, table)                                                                     \
    std::shared_ptr<Tool> Tool::makeProfessional()                                                          \
    {                                                                                                       \
        return PresetTools::makePreset<Tool>(PresetTools::row(table, PresetTools::makeProfessional));       \
    }                                                                                                       \
    std::shared_ptr<Tool> Tool::notes()                                                                     \
    {                                                                                                       \
        return PresetTools::makePreset<Tool>(PresetTools::row(table, PresetTools::notes));                  \
    }                                                                                                       \
    std::shared_ptr<Tool> Tool::fixGrammar()                                                                \
    {                                                                                                       \
        return PresetTools::makePreset<Tool>(PresetTools::row(table, PresetTools::fixGrammar));             \
    }                                                                                                       \
    std::shared_ptr<Tool> Tool::makeFriendlier()                                                            \
    {                                                                                                       \
        return PresetTools::makePreset<Tool>(PresetTools::row(table, PresetTools::makeFriendlier));         \
    }                                                                                                       \
    std::shared_ptr<Tool> Tool::technicalDocumentation()                                                    \
    {                                                                                                       \
        return PresetTools::makePreset<Tool>(PresetTools::row(table, PresetTools::technicalDocumentation)); \
    }                                                                                                       \
    std::shared_ptr<Tool> Tool::codeComment()                                                               \
    {                                                                                                       \
        return PresetTools::makePreset<Tool>(PresetTools::row(table, PresetTools::codeComment));            \
    }                                                                                                       \
    std::shared_ptr<Tool> Tool::summarization()                                                             \
    {                                                                                                       \
        return PresetTools::makePreset<Tool>(PresetTools::row(table, PresetTools::summarization));          \
    }                                                                                                       \
    std::shared_ptr<Tool> Tool::makeConcise()                                                               \
    {                                                                                                       \
        return PresetTools::makePreset<Tool>(PresetTools::row(table, PresetTools::shorten));                \
    }                                                                                                       \
    std::shared_ptr<Tool> Tool::expand()                                                                    \
    {                                                                                                       \
        return PresetTools::makePreset<Tool>(PresetTools::row(table, PresetTools::expand));                 \
    }                                                                                                       \
    std::shared_ptr<Tool> Tool::translation(const QString& targetLanguage)                                  \
    {                                                                                                       \
        return PresetTools::makeTranslation<Tool>(targetLanguage);                                          \
    }
