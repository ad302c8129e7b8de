#pragma once

// The operations of a transcription mode that holds a list of tools, as the
// schema versions before the current one store it: effective language and
// speech-to-text model, provider read-outs, enabled tools, post-processing
// support, targeting, the tool-list edits, copy and order. Written once over
// a mode class and its version's traits (Traits::ModelConfig, the version's
// configuration, and Traits::modelConfigOf, which turns a current
// configuration into it), and forwarded to from each version's mode .cpp,
// as schema/RecordOperations.h is. Times come from RecordClock.

#include "UnicodeText.h"
#include "modes/ModeOrdering.h"
#include "providers/AIProvider.h"
#include "providers/ModelConfig.h"
#include "schema/RecordArguments.h"
#include "schema/RecordClock.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <memory>
#include <optional>

namespace orvix::records {

// Which table of descriptions a version's built-in mode reads its own from:
// the version's own, or the current record's (version 3 reads that one, so
// its "Voice" mode has none).
enum class ModeDescriptionTable { own, current };

// Stable, by `order` alone.
template <class List>
List sortedByOrder(List tools)
{
    std::stable_sort(tools.begin(), tools.end(), [](const auto& a, const auto& b) { return a->order() < b->order(); });
    return tools;
}

// A new mode in no store, its tools sorted by order; none stored when empty.
template <class Mode, class Arguments>
std::shared_ptr<Mode> makeMode(const Arguments& a)
{
    auto mode = std::make_shared<Mode>();
    mode->setId(QUuid::createUuid());
    mode->setName(a.name);
    mode->setIcon(a.icon);
    mode->setApplicationIdentifiers(a.applicationIdentifiers);
    mode->setWebDomains(a.webDomains);
    mode->setToolDefinitions(sortedByOrder(a.toolDefinitions));
    mode->setRecordDeviceOutput(a.recordDeviceOutput);
    mode->setIdentifySpeakers(a.identifySpeakers);
    mode->setSttModelConfig(a.sttModelConfig);
    mode->setEnableStreaming(a.enableStreaming);
    mode->setCustomKeyboardShortcutName(a.customKeyboardShortcut);
    mode->setLanguage(a.language);
    mode->setCreatedAt(RecordClock::now());
    mode->setModifiedAt(RecordClock::now());
    mode->setLastUsed(a.lastUsed);
    mode->setIsDefault(a.isDefault);
    return mode;
}

template <class Mode>
std::shared_ptr<Mode> modeForApplications(const QString& name, const QStringList& applicationIdentifiers,
    const typename Mode::ToolList& toolDefinitions, const decltype(Mode::Arguments::sttModelConfig)& sttModelConfig)
{
    return Mode::make({.name = name,
        .applicationIdentifiers = applicationIdentifiers,
        .toolDefinitions = toolDefinitions,
        .sttModelConfig = sttModelConfig});
}

template <class Mode>
std::shared_ptr<Mode> modeForWebDomains(const QString& name, const QStringList& webDomains,
    const typename Mode::ToolList& toolDefinitions, const decltype(Mode::Arguments::sttModelConfig)& sttModelConfig)
{
    return Mode::make(
        {.name = name, .webDomains = webDomains, .toolDefinitions = toolDefinitions, .sttModelConfig = sttModelConfig});
}

// The mode's own language, else the user's chosen one, else the locale's,
// else English. Any present text counts, the empty one too.
template <class Mode>
QString modeEffectiveLanguage(const Mode& mode, Settings& settings, const QLocale& locale)
{
    if (std::optional<QString> own = mode.language())
        return *own;
    if (std::optional<QString> chosen = settings.value(SettingsKeys::transcriptionLanguage))
        return *chosen;
    if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage)
        return QLocale::languageToCode(locale.language());
    return QStringLiteral("en");
}

// The mode's own speech-to-text model, else the user's default, else the
// built-in default; the settings are read on every call.
template <class Traits, class Mode>
typename Traits::ModelConfig modeEffectiveSTTModelConfig(const Mode& mode, Settings& settings)
{
    if (auto own = mode.sttModelConfig())
        return *own;
    if (std::optional<ModelConfig> chosen = settings.value(SettingsKeys::defaultSTTModelConfig))
        return Traits::modelConfigOf(*chosen);
    return Traits::modelConfigOf(ModelConfig::defaultSTTModel());
}

// A known provider's display name, else the id itself.
inline QString providerDisplayNameOf(const QString& providerId)
{
    if (std::optional<AIProvider> known = AIProvider::fromRawValue(providerId))
        return known->displayName();
    return providerId;
}

// Names compare exactly; a domain entry also matches its subdomains.
inline bool webDomainsMatch(const QStringList& entries, const QString& domain)
{
    return std::any_of(entries.begin(), entries.end(),
        [&](const QString& entry) { return domain == entry || domain.endsWith(QLatin1Char('.') + entry); });
}

template <class Mode>
bool modeShouldActivate(const Mode& mode, const QString& bundleIdentifier, const std::optional<QString>& webDomain)
{
    const QStringList applications = mode.applicationIdentifiers();
    const QStringList domains = mode.webDomains();
    const bool application = !applications.isEmpty() && applications.contains(bundleIdentifier);
    const bool domain = !domains.isEmpty() && webDomain && webDomainsMatch(domains, *webDomain);
    return application || domain;
}

template <class Mode>
auto modeEnabledToolDefinitions(const Mode& mode)
{
    auto enabled = mode.toolDefinitions();
    enabled.erase(
        std::remove_if(enabled.begin(), enabled.end(), [](const auto& t) { return !t->isEnabled(); }), enabled.end());
    return sortedByOrder(enabled);
}

template <class Mode>
bool modeSupportsPostProcessing(const Mode& mode)
{
    const auto enabled = modeEnabledToolDefinitions(mode);
    return std::any_of(
        enabled.begin(), enabled.end(), [](const auto& t) { return !unicode::trimmed(t->prompt()).isEmpty(); });
}

// Recently used first, newest first; then, never used, the mode named
// exactly "Voice"; then by name in code-point order of the composed texts.
template <class Mode>
bool modeOrderedBefore(const Mode& left, const Mode& right)
{
    return orvix::modeOrderedBefore(left, right, [](const QString& name) { return name == QLatin1String("Voice"); });
}

// A tool that leaves a mode's list would stay in the store belonging to no
// mode, and the next migration would make it a writing tool the user never
// made; it is deleted instead.
template <class List>
void deleteToolsLeaving(const List& before, const List& after)
{
    for (const auto& tool : before) {
        if (after.contains(tool))
            continue;
        if (auto* context = tool->modelContext())
            context->remove(tool);
    }
}

// Stores the list, none when empty, and deletes the tools that left it.
template <class Mode, class List>
void replaceModeTools(Mode& mode, const List& tools)
{
    const List before = mode.toolDefinitions();
    mode.setToolDefinitions(tools);
    deleteToolsLeaving(before, tools);
}

template <class Mode, class Tool>
void modeAddToolDefinition(Mode& mode, const std::shared_ptr<Tool>& tool)
{
    tool->setOrder(mode.toolDefinitions().size());
    mode.modify(Mode::toolDefinitionsKey, [&](auto& list) {
        if (!list.contains(tool))
            list.append(tool);
    });
    mode.setModifiedAt(RecordClock::now());
}

template <class Mode>
void modeRemoveToolDefinition(Mode& mode, const QUuid& toolId)
{
    auto kept = mode.toolDefinitions();
    kept.erase(std::remove_if(kept.begin(), kept.end(), [&](const auto& t) { return t->id() == toolId; }), kept.end());
    if (kept.size() != mode.toolDefinitions().size())
        replaceModeTools(mode, kept);
    mode.setModifiedAt(RecordClock::now());
}

template <class Mode, class List>
void modeReorderToolDefinitions(Mode& mode, const List& tools)
{
    for (qsizetype i = 0; i < tools.size(); ++i)
        tools[i]->setOrder(i);
    replaceModeTools(mode, tools);
    mode.setModifiedAt(RecordClock::now());
}

template <class Mode>
void modeToggleToolDefinition(Mode& mode, const QUuid& toolId)
{
    for (const auto& tool : mode.toolDefinitions()) {
        if (tool->id() != toolId)
            continue;
        tool->setIsEnabled(!tool->isEnabled());
        tool->setModifiedAt(RecordClock::now());
        mode.setModifiedAt(RecordClock::now());
        return;
    }
}

// The copy takes a copy of each tool: a tool belongs to one mode, and
// handing the copy the source's own tools would take them from the source.
template <class Mode>
auto modeCopiedTools(const Mode& mode)
{
    auto tools = mode.toolDefinitions();
    for (auto& tool : tools)
        tool = tool->copy();
    return tools;
}

// A new user mode in no store with this one's options and a copy of each of
// its tools; no shortcut, language, use or default mark.
template <class Mode>
std::shared_ptr<Mode> modeCopy(const Mode& mode, const QString& name)
{
    return Mode::make({.name = name,
        .icon = mode.icon(),
        .applicationIdentifiers = mode.applicationIdentifiers(),
        .webDomains = mode.webDomains(),
        .toolDefinitions = modeCopiedTools(mode),
        .recordDeviceOutput = mode.recordDeviceOutput(),
        .identifySpeakers = mode.identifySpeakers(),
        .sttModelConfig = mode.sttModelConfig(),
        .enableStreaming = mode.enableStreaming()});
}

} // namespace orvix::records
