/*
 * Keeps the list of writing tools and the draft of the one being edited. refresh() reads the tools
 * from the context, orders them and stores them with folded text in m_all; applySearch() narrows
 * that to m_filtered, the list in which row actions look up their ids. The editor holds its draft
 * in fields beside m_tool, and the record takes them over only in save(). m_isNew decides how a
 * shortcut travels: a new tool's waits in m_pendingShortcut, an existing tool's goes straight to
 * the settings. Opening, creating and closing set these fields first and then call setDraft(),
 * which announces the change.
 */
#include "writing/WritingToolsScreenModel.h"

#include "Error.h"
#include "UnicodeText.h"
#include "library/RecordSaver.h"
#include "modes/TranscriptionMode.h"
#include "permissions/PastePreflight.h"
#include "settings/GlobalShortcutRecorder.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "tray/KeySymbols.h"
#include "writing/WritingToolStore.h"

#include <QVariantMap>

#include <algorithm>

namespace orvix {

namespace {

QString writingToolAccessSymbol(ModelAccessType access)
{
    switch (access) {
    case ModelAccessType::direct:
        return QStringLiteral("key.fill");
    case ModelAccessType::local:
        return QStringLiteral("laptopcomputer");
    default:
        return QStringLiteral("cloud.fill");
    }
}

// Entries of the shortcut map are found by exact string, so reading, writing and deleting all
// build the key here. Another letter case would miss chords already stored; toString() gives lower
// case, hence toUpper().
QString writingToolShortcutKey(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

WritingToolsScreenModel::WritingToolsScreenModel(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // The model entries depend on the edited tool and its draft, so a change to either needs only
    // editorChanged; modelsChanged follows from it.
    connect(this, &WritingToolsScreenModel::editorChanged, this, &WritingToolsScreenModel::modelsChanged);
}

void WritingToolsScreenModel::appear()
{
    // Comes before refresh(), so built-in tools put in by this call are already in the first list
    // shown.
    m_deps.store.ensureDefaultWritingTools(m_deps.context);
    refresh();
}

// Reads the context anew on each call, ignoring the search and keeping duplicate records. A failed
// fetch is logged and gives an empty list, which callers cannot tell from a store without writing
// tools.
QList<std::shared_ptr<ToolDefinition>> WritingToolsScreenModel::writingTools() const
{
    QList<std::shared_ptr<ToolDefinition>> tools;
    try {
        for (const auto& tool : m_deps.context.fetch<ToolDefinition>()) {
            if (WritingToolStore::isWritingTool(*tool))
                tools.append(tool);
        }
    } catch (const Error& error) {
        m_log.error(QStringLiteral("Failed to read the writing tools: %1").arg(error.errorDescription()));
    }
    return tools;
}

void WritingToolsScreenModel::refresh()
{
    // Duplicates go before sorting: the record kept for an id is the first one fetched, not the
    // first in menu order.
    QList<std::shared_ptr<ToolDefinition>> tools = m_deps.store.deduplicated(writingTools());
    WritingToolStore::sortForMenu(tools);
    m_all.clear();
    m_all.reserve(tools.size());
    for (const auto& tool : std::as_const(tools))
        m_all.append({tool, unicode::folded(tool->name()), unicode::folded(tool->prompt())});
    applySearch();
}

void WritingToolsScreenModel::applySearch()
{
    // Blanks around the search do not count: " mail " looks for "mail" and finds a name containing
    // "email", while a search of spaces alone shows every tool.
    const QString search = unicode::folded(m_searchText.trimmed());
    QList<std::shared_ptr<ToolDefinition>> shown;
    for (const SearchableTool& entry : std::as_const(m_all)) {
        if (search.isEmpty() || entry.foldedName.contains(search) || entry.foldedPrompt.contains(search))
            shown.append(entry.tool);
    }
    // Replaced before the rows and the signal, so a handler that calls tools() or find() already
    // gets the new list.
    m_filtered = shown;
    m_rows.show(m_filtered);
    emit listChanged();
}

void WritingToolsScreenModel::setSearchText(const QString& text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    // A keystroke searches the tools as last read: reading, folding and ordering them again for each key
    // would cost more than a frame with many tools.
    applySearch();
}

QVariantList WritingToolsScreenModel::tools() const
{
    QVariantList rows;
    for (const auto& tool : m_filtered) {
        rows.append(QVariantMap{{QStringLiteral("id"), tool->id().toString(QUuid::WithoutBraces)},
            {QStringLiteral("name"), tool->name()}, {QStringLiteral("prompt"), tool->prompt()},
            {QStringLiteral("isStarred"), tool->isStarred()}});
    }
    return rows;
}

// Goes by the search text alone and does not check that the list is empty.
QString WritingToolsScreenModel::emptyMessage() const
{
    return m_searchText.trimmed().isEmpty() ? tr("Create your first writing tool to get started.")
                                            : tr("No tools match your search.");
}

// Only tools that pass the current search are found. Text that is no valid id parses to a null
// QUuid, so it normally matches nothing and gives nullptr.
std::shared_ptr<ToolDefinition> WritingToolsScreenModel::find(const QString& id) const
{
    const QUuid wanted = QUuid::fromString(id);
    for (const auto& tool : m_filtered) {
        if (tool->id() == wanted)
            return tool;
    }
    return nullptr;
}

void WritingToolsScreenModel::toggleStar(const QString& id)
{
    const auto tool = find(id);
    if (!tool)
        return;
    tool->setIsStarred(!tool->isStarred());
    tool->markAsModified();
    // Starred tools sort first, so a saved change can move the row and the list has to be ordered
    // again.
    if (m_deps.saver.save(tool))
        refresh();
}

void WritingToolsScreenModel::requestDelete(const QString& id)
{
    // An id that is not found clears an earlier request, and confirmDelete() then does nothing.
    m_pendingDelete = find(id);
    emit pendingDeleteChanged();
}

void WritingToolsScreenModel::cancelDelete()
{
    m_pendingDelete.reset();
    emit pendingDeleteChanged();
}

QString WritingToolsScreenModel::pendingDeleteName() const
{
    return m_pendingDelete ? m_pendingDelete->name() : QString();
}

bool WritingToolsScreenModel::confirmDelete()
{
    const std::shared_ptr<ToolDefinition> tool = m_pendingDelete;
    // Cleared before any work, so handlers of the signal see no open request and a second
    // confirmation returns false. The local pointer keeps the record alive for the steps below.
    m_pendingDelete.reset();
    emit pendingDeleteChanged();
    if (!tool)
        return false;
    bool saved = false;
    // Scope alone does not settle it: save() gives every tool it stores the writing scope, so a
    // tool belonging to a mode is recognised by transcriptionMode().
    if (tool->scope() == ToolScope::writing && !tool->transcriptionMode()) {
        m_deps.context.remove(tool);
        saved = m_deps.saver.save(tool);
    } else {
        // A transcription mode's tool stays with its mode: it only leaves the writing tools.
        tool->setIsWritingToolEligible(false);
        tool->markAsModified();
        saved = m_deps.saver.save(tool);
    }
    if (saved) {
        // The chord goes with the tool: kept, it would stay taken by a tool that no longer runs.
        writeShortcut(writingToolShortcutKey(tool->id()), std::nullopt);
    }
    // Runs after a refused save too, so the list again shows what the context holds.
    refresh();
    return saved;
}

// Sets the whole draft with a single signal, where the separate setters would announce half-filled
// states. Callers set m_tool, m_isNew and m_pendingShortcut beforehand, because handlers read
// those as well.
void WritingToolsScreenModel::setDraft(
    const QString& name, const QString& icon, const QString& prompt, std::optional<ModelConfig> modelConfig)
{
    m_name = name;
    m_icon = icon;
    m_prompt = prompt;
    m_modelConfig = std::move(modelConfig);
    emit editorChanged();
}

// The record stays outside the context until save() inserts it, so closing the editor leaves
// nothing to remove. The draft starts equal to the record, so hasChanges() is false until
// something is edited.
void WritingToolsScreenModel::createTool()
{
    m_tool = ToolDefinition::make({.name = tr("New Writing Tool"),
        .prompt = QString(),
        .toolType = ToolTypeCase::textEnhancement,
        .modelConfig = std::nullopt,
        .isEnabled = true,
        .order = 0,
        .icon = std::nullopt,
        .scope = ToolScope::writing,
        .isWritingToolEligible = true});
    m_isNew = true;
    m_pendingShortcut.reset();
    setDraft(m_tool->name(), QString(), QString(), std::nullopt);
}

// When the id is not among the shown tools, the editor keeps what it had open. Otherwise the
// previous draft is replaced without asking.
bool WritingToolsScreenModel::openTool(const QString& id)
{
    const auto tool = find(id);
    if (!tool)
        return false;
    m_tool = tool;
    m_isNew = false;
    m_pendingShortcut.reset();
    setDraft(tool->name(), tool->icon().value_or(QString()), tool->prompt(), tool->modelConfig());
    return true;
}

void WritingToolsScreenModel::closeEditor()
{
    m_tool.reset();
    m_isNew = false;
    m_pendingShortcut.reset();
    setDraft(QString(), QString(), QString(), std::nullopt);
}

QString WritingToolsScreenModel::editorTitle() const
{
    // The record's name, not the draft's: the title stays put while the user types.
    return m_tool ? m_tool->name() : QString();
}

QString WritingToolsScreenModel::editedToolOwner() const
{
    return m_tool ? QStringLiteral("tool:") + m_tool->id().toString(QUuid::WithoutBraces) : QString();
}

void WritingToolsScreenModel::setName(const QString& name)
{
    // Unchanged text sends no signal, so a field that writes back the value it was just given does
    // not start another round. The icon and the prompt work the same way.
    if (m_name == name)
        return;
    m_name = name;
    emit editorChanged();
}

void WritingToolsScreenModel::setIcon(const QString& icon)
{
    if (m_icon == icon)
        return;
    m_icon = icon;
    emit editorChanged();
}

void WritingToolsScreenModel::setPrompt(const QString& prompt)
{
    if (m_prompt == prompt)
        return;
    m_prompt = prompt;
    emit editorChanged();
}

// An empty result means the name can be used. The store is read only once the two cheaper checks
// have passed.
QString WritingToolsScreenModel::nameMessage() const
{
    if (!m_tool)
        return {};
    const QString trimmed = m_name.trimmed();
    if (trimmed.isEmpty())
        return tr("Enter a name");
    // size() counts UTF-16 units, so an emoji outside the basic plane takes two. A name of exactly
    // the maximum length passes.
    if (trimmed.size() > maximumNameLength)
        return tr("Use at most %1 characters.").arg(maximumNameLength);
    const QString folded = unicode::folded(trimmed);
    for (const auto& tool : writingTools()) {
        // The edited tool is skipped by id, or its own stored name would count as taken. Tools
        // hidden by the search are compared too.
        if (tool->id() != m_tool->id() && unicode::folded(tool->name().trimmed()) == folded)
            return tr("A tool named \u201c%1\u201d already exists.").arg(tool->name().trimmed());
    }
    return {};
}

QString WritingToolsScreenModel::promptMessage() const
{
    if (!m_tool)
        return {};
    const QString trimmed = m_prompt.trimmed();
    if (trimmed.isEmpty())
        return tr("Add instructions");
    if (trimmed.size() > maximumPromptLength)
        return tr("Use at most 20,000 characters.");
    return {};
}

bool WritingToolsScreenModel::hasChanges() const
{
    if (!m_tool)
        return false;
    // Compares the text untrimmed, so a trailing space counts as a change although save() would
    // cut it off. A shortcut counts only for a new tool, since an existing tool's is stored as
    // soon as it is set.
    return m_name != m_tool->name() || m_icon != m_tool->icon().value_or(QString()) || m_prompt != m_tool->prompt()
        || m_modelConfig != m_tool->modelConfig() || (m_isNew && m_pendingShortcut.has_value());
}

bool WritingToolsScreenModel::save()
{
    if (!m_tool || !canSave())
        return false;
    const std::shared_ptr<ToolDefinition> tool = m_tool;
    const QString icon = m_icon.trimmed();
    tool->setName(m_name.trimmed());
    // A blank icon is stored as none, which openTool() and hasChanges() read back as an empty
    // string.
    tool->setIcon(icon.isEmpty() ? std::nullopt : std::optional<QString>(icon));
    tool->setPrompt(m_prompt.trimmed());
    tool->setModelConfig(m_modelConfig);
    tool->setScope(ToolScope::writing);
    if (m_isNew && m_pendingShortcut)
        tool->setShortcutName(displayString(*m_pendingShortcut));
    tool->markAsModified();
    if (m_isNew) {
        // Only the 0 given by createTool() is replaced. On the first try the number is worked out
        // before insert(), while the new record is not yet in the context.
        if (tool->order() == 0)
            tool->setOrder(nextWritingToolOrder(m_deps.context));
        m_deps.context.insert(tool);
    }
    // Refused: the save function undoes the change and says so; the draft stays for another try.
    if (!m_deps.saver.save(tool))
        return false;
    // The chord reaches the settings only after the record is saved, so a refused save takes none.
    // It also has to precede closeEditor(), which clears m_isNew and m_pendingShortcut.
    if (m_isNew && m_pendingShortcut)
        writeShortcut(writingToolShortcutKey(tool->id()), m_pendingShortcut);
    closeEditor();
    refresh();
    return true;
}

ModelInUse WritingToolsScreenModel::inUse(const QList<AIModel>& models, const ModelConfig& config) const
{
    return m_deps.modelInUse ? m_deps.modelInUse(config) : ModelInUse::listed(models, config);
}

std::optional<AIModel> WritingToolsScreenModel::defaultModel(const QList<AIModel>& models) const
{
    if (!m_tool)
        return std::nullopt;
    const ModelInUse used = inUse(models, m_tool->defaultModelConfig(m_deps.settings));
    // A negative index means no entry. The upper bound matters because the index may come from the
    // modelInUse function, which is not handed this list.
    if (used.index < 0 || used.index >= models.size())
        return std::nullopt;
    return models[used.index];
}

// The default model, if there is one, comes first and appears again at its own place. With three
// models and the second as default there are four entries, whose cardIndex values are 1, 0, 1, 2.
// draftModelInUse() and chooseModel() count by the same layout.
QVariantList WritingToolsScreenModel::modelOptions() const
{
    const QList<AIModel> models = m_deps.models ? m_deps.models() : QList<AIModel>();
    const std::optional<AIModel> fallback = defaultModel(models);
    const auto rowOf = [&models](const AIModel& model) {
        for (qsizetype i = 0; i < models.size(); ++i) {
            if (models[i].config() == model.config())
                return int(i);
        }
        return -1;
    };
    const auto option = [](const AIModel& model, bool isDefault, int cardIndex) {
        return QVariantMap{
            {QStringLiteral("name"), model.displayName()},
            {QStringLiteral("label"), isDefault ? tr("%1 (Default)").arg(model.displayName()) : model.displayName()},
            {QStringLiteral("provider"), model.displayProvider().displayName()},
            {QStringLiteral("accessType"), model.accessType().rawValue()},
            {QStringLiteral("symbol"), writingToolAccessSymbol(model.accessType())},
            {QStringLiteral("identity"), model.stableIdentity()},
            {QStringLiteral("isDefault"), isDefault},
            {QStringLiteral("cardIndex"), cardIndex},
        };
    };
    QVariantList options;
    if (fallback)
        options.append(option(*fallback, true, rowOf(*fallback)));
    for (qsizetype i = 0; i < models.size(); ++i)
        options.append(option(models[i], false, int(i)));
    return options;
}

ModelInUse WritingToolsScreenModel::draftModelInUse() const
{
    if (!m_tool)
        return {};
    const QList<AIModel> models = m_deps.models ? m_deps.models() : QList<AIModel>();
    const int defaultEntries = defaultModel(models) ? 1 : 0;
    if (m_modelConfig) {
        // A model of its own runs the tool, or what stands in for it: the default entry would be the wrong one.
        ModelInUse own = inUse(models, *m_modelConfig);
        // Moves from a place in the model list to one in modelOptions(): model 2 becomes entry 3
        // behind a default. A negative index stays as it is, or -1 would turn into 0 and point at
        // the default.
        if (own.index >= 0)
            own.index += defaultEntries;
        return own;
    }
    if (defaultEntries)
        return {0, {}, {}};
    // No default entry exists here, so the result needs no shift and is passed on even when its
    // index names no model.
    return inUse(models, m_tool->defaultModelConfig(m_deps.settings));
}

void WritingToolsScreenModel::chooseModel(int index)
{
    if (!m_tool)
        return;
    const QList<AIModel> models = m_deps.models ? m_deps.models() : QList<AIModel>();
    const int defaultEntries = defaultModel(models) ? 1 : 0;
    if (index < 0 || index >= defaultEntries + models.size())
        return;
    std::optional<ModelConfig> draft;
    // Entry 0 in front of a default leaves the draft empty, so the tool follows the default; entry
    // 3 then means models[2]. Without a default entry, 0 is the first model itself.
    if (index >= defaultEntries)
        draft = models[index - defaultEntries].config();
    if (draft == m_modelConfig)
        return;
    m_modelConfig = std::move(draft);
    emit editorChanged();
}

QString WritingToolsScreenModel::shortcutKey() const
{
    return m_tool ? writingToolShortcutKey(m_tool->id()) : QString();
}

std::optional<GlobalShortcut> WritingToolsScreenModel::shortcut() const
{
    if (!m_tool)
        return std::nullopt;
    if (m_isNew)
        return m_pendingShortcut;
    // The chord in the settings is the one that counts; the shortcut name on the record is only
    // its display text.
    const auto shortcuts = m_deps.settings.value(SettingsKeys::writingToolShortcuts);
    const auto found = shortcuts.constFind(shortcutKey());
    return found == shortcuts.constEnd() ? std::nullopt : std::optional<GlobalShortcut>(*found);
}

QVariant WritingToolsScreenModel::shortcutVariant() const
{
    return GlobalShortcutRecorder::toVariant(shortcut());
}

// Reads the whole map, changes one entry and writes it back, so other tools' chords are kept.
// Removing a key that is not there leaves the settings unwritten.
void WritingToolsScreenModel::writeShortcut(const QString& key, const std::optional<GlobalShortcut>& shortcut)
{
    auto shortcuts = m_deps.settings.value(SettingsKeys::writingToolShortcuts);
    if (shortcut)
        shortcuts.insert(key, *shortcut);
    else if (!shortcuts.remove(key))
        return;
    m_deps.settings.setValue(SettingsKeys::writingToolShortcuts, shortcuts);
}

void WritingToolsScreenModel::setShortcut(const QVariant& value)
{
    if (!m_tool)
        return;
    const std::optional<GlobalShortcut> shortcut = GlobalShortcutRecorder::fromVariant(value);
    if (m_isNew) {
        // Written with the tool at Save: a new tool left unsaved must not hold a chord.
        m_pendingShortcut = shortcut;
        emit editorChanged();
        return;
    }
    // For an existing tool this takes effect at once, and closing the editor without saving does
    // not bring the old chord back. The save below stores the record with its new shortcut name,
    // while the other draft fields still wait for save().
    writeShortcut(shortcutKey(), shortcut);
    m_tool->setShortcutName(shortcut ? std::optional<QString>(displayString(*shortcut)) : std::nullopt);
    m_tool->markAsModified();
    if (!m_deps.saver.save(m_tool))
        m_log.error(QStringLiteral("The tool's shortcut name could not be saved"));
    emit editorChanged();
}

} // namespace orvix
