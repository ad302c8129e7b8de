#pragma once

#include "dictation/GlobalShortcut.h"
#include "logging/AppLogger.h"
#include "providers/AIModel.h"
#include "providers/ModelConfig.h"
#include "settings/ModelInUse.h"
#include "writing/WritingToolRows.h"

#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class RecordSaver;
class Settings;
class ToolDefinition;
class WritingToolStore;
namespace store {
class ModelContext;
} // namespace store

// The Writing Tools screen and its editor (`App.writingToolsScreen`): the writing tools in menu order, searched
// by name and instructions (case and accents ignored), starred, deleted after a question, and one tool at a
// time edited in a draft that reaches the record only at Save. A new tool is stored only when saved. A tool's
// own shortcut is written at once for a stored tool and at Save for a new one, and goes with a deleted tool,
// so no chord stays taken by a tool that is not there. Saves go through the save function: a refused one is
// undone and said, and the editor stays open with the draft.
class WritingToolsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the library's assembly")
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY listChanged)
    // The cards: a list model that keeps its rows through a search.
    Q_PROPERTY(orvix::WritingToolRows* rows READ rows CONSTANT)
    Q_PROPERTY(int toolCount READ toolCount NOTIFY listChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY listChanged)
    Q_PROPERTY(QString pendingDeleteName READ pendingDeleteName NOTIFY pendingDeleteChanged)
    Q_PROPERTY(bool isEditing READ isEditing NOTIFY editorChanged)
    Q_PROPERTY(bool isNewTool READ isNewTool NOTIFY editorChanged)
    Q_PROPERTY(QString editorTitle READ editorTitle NOTIFY editorChanged)
    Q_PROPERTY(QString editedToolOwner READ editedToolOwner NOTIFY editorChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY editorChanged)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY editorChanged)
    Q_PROPERTY(QString prompt READ prompt WRITE setPrompt NOTIFY editorChanged)
    Q_PROPERTY(QString nameMessage READ nameMessage NOTIFY editorChanged)
    Q_PROPERTY(QString promptMessage READ promptMessage NOTIFY editorChanged)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY editorChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY editorChanged)
    // The picker's entries: first the default entry ("<name> (Default)": the tool follows the default), named
    // after the model a tool without its own runs on, then every model, that one again among them (choosing it
    // pins the tool to it). Each is {name, label, provider, accessType, symbol, identity, isDefault, cardIndex:
    // its row in the models}. Without a model that the default runs on there is no default entry.
    Q_PROPERTY(QVariantList modelOptions READ modelOptions NOTIFY modelsChanged)
    // The picker's entry of the model the draft runs on: its own model's (or the one standing in for it), else
    // the default entry; -1 when it has none, and the picker reads modelPlaceholder, with modelNote saying why
    // and what to do.
    Q_PROPERTY(int modelIndex READ modelIndex NOTIFY modelsChanged)
    Q_PROPERTY(QString modelPlaceholder READ modelPlaceholder NOTIFY modelsChanged)
    Q_PROPERTY(QString modelNote READ modelNote NOTIFY modelsChanged)
    // The edited tool's shortcut as the recorder takes it (null without one).
    Q_PROPERTY(QVariant shortcut READ shortcutVariant NOTIFY editorChanged)
public:
    static constexpr qsizetype maximumNameLength = 100;
    static constexpr qsizetype maximumPromptLength = 20000;

    struct Dependencies {
        Settings& settings;
        store::ModelContext& context;
        WritingToolStore& store;
        RecordSaver& saver;
        // The language models the picker lists, in its order (the AI settings' list).
        std::function<QList<AIModel>()> models;
        // The entry of those models that a tool's steps of a model really run on (the AI settings' answer: the
        // router's choice, the on-device model standing in for the backend's); none: the model's own entry.
        std::function<ModelInUse(const ModelConfig&)> modelInUse;
    };

    explicit WritingToolsScreenModel(Dependencies dependencies, QObject* parent = nullptr);

    // When the screen shows: the built-in tools into a store without writing tools, then the list.
    Q_INVOKABLE void appear();
    // Reads the tools again, after a change made here or elsewhere; a search keystroke only filters them.
    Q_INVOKABLE void refresh();
    Q_INVOKABLE void toggleStar(const QString& id);
    Q_INVOKABLE void requestDelete(const QString& id);
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE bool confirmDelete();

    Q_INVOKABLE void createTool();
    Q_INVOKABLE bool openTool(const QString& id);
    // Back without saving: the draft is dropped, and a new tool with it.
    Q_INVOKABLE void closeEditor();
    Q_INVOKABLE bool save();
    Q_INVOKABLE void clearPrompt() { setPrompt(QString()); }
    // From the recorder: a shortcut (its variant form), or null to clear it.
    Q_INVOKABLE void setShortcut(const QVariant& shortcut);
    // The picker's entry into the draft: the default entry is kept as none, so the tool follows a later change
    // of the default; any other entry stores its model, the default one included.
    Q_INVOKABLE void chooseModel(int index);
    QVariantList modelOptions() const;

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    WritingToolRows* rows() { return &m_rows; }
    int toolCount() const { return int(m_filtered.size()); }
    // The rows as maps: id (text), name, prompt, isStarred.
    QVariantList tools() const;
    const QList<std::shared_ptr<ToolDefinition>>& filteredTools() const { return m_filtered; }
    QString emptyMessage() const;
    QString pendingDeleteName() const;
    bool isEditing() const { return m_tool != nullptr; }
    bool isNewTool() const { return m_isNew; }
    QString editorTitle() const;
    QString editedToolOwner() const;
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString& prompt);
    QString nameMessage() const;
    QString promptMessage() const;
    bool hasChanges() const;
    bool canSave() const { return hasChanges() && nameMessage().isEmpty() && promptMessage().isEmpty(); }
    std::optional<GlobalShortcut> shortcut() const;
    int modelIndex() const { return draftModelInUse().index; }
    QString modelPlaceholder() const { return draftModelInUse().placeholder; }
    QString modelNote() const { return draftModelInUse().note; }
    // The model the default entry stands for: the one a tool without its own runs on, when it is listed.
    std::optional<AIModel> defaultModel(const QList<AIModel>& models) const;
    const std::optional<ModelConfig>& modelConfig() const { return m_modelConfig; }
    QVariant shortcutVariant() const;

signals:
    void listChanged();
    void pendingDeleteChanged();
    void editorChanged();
    // The picker's entries or the one in use may have changed: emitted with editorChanged(), and by the
    // composition root when the AI settings' lists or stand-ins change.
    void modelsChanged();

private:
    ModelInUse inUse(const QList<AIModel>& models, const ModelConfig& config) const;
    // The picker's entry of the draft's model, counted with the default entry.
    ModelInUse draftModelInUse() const;
    std::shared_ptr<ToolDefinition> find(const QString& id) const;
    QList<std::shared_ptr<ToolDefinition>> writingTools() const;
    void applySearch();
    QString shortcutKey() const;
    void writeShortcut(const QString& key, const std::optional<GlobalShortcut>& shortcut);
    void setDraft(
        const QString& name, const QString& icon, const QString& prompt, std::optional<ModelConfig> modelConfig);

    Dependencies m_deps;
    QString m_searchText;
    // The writing tools as last read, in menu order, with their texts folded for the search.
    struct SearchableTool {
        std::shared_ptr<ToolDefinition> tool;
        QString foldedName;
        QString foldedPrompt;
    };
    QList<SearchableTool> m_all;
    QList<std::shared_ptr<ToolDefinition>> m_filtered;
    WritingToolRows m_rows{this};
    std::shared_ptr<ToolDefinition> m_pendingDelete;
    std::shared_ptr<ToolDefinition> m_tool;
    bool m_isNew = false;
    QString m_name;
    QString m_icon;
    QString m_prompt;
    std::optional<ModelConfig> m_modelConfig;
    // A new tool's shortcut, written when the tool is saved.
    std::optional<GlobalShortcut> m_pendingShortcut;
    Logger m_log{QStringLiteral("WritingToolsView")};
};

} // namespace orvix
