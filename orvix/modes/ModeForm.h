#pragma once

#include "modes/ModeSettingsSection.h"

#include <QObject>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvix {

class GlobalShortcutManager;
class RecordSaver;
class Settings;
class ToastManager;
class ToolDefinition;
class TranscriptionMode;
namespace store {
class ModelContext;
}

// What both mode screens work with: the main context, the screens' save function, the shortcut registry and
// the toasts, and how their settings sections are made.
struct ModeScreenDependencies {
    store::ModelContext& context;
    RecordSaver& saver;
    Settings& settings;
    GlobalShortcutManager& shortcuts;
    ToastManager& toasts;
    ModeSettingsSection::Dependencies section;
};

// The part both mode screens share: the working name, icon and output instructions with their checks, and the
// settings section. Nothing here is stored: the screens decide that.
class ModeFormModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the mode screens make it")
    Q_PROPERTY(orvix::ModeSettingsSection* section READ section CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString icon READ icon WRITE setIcon NOTIFY iconChanged)
    Q_PROPERTY(QString actionPrompt READ actionPrompt WRITE setActionPrompt NOTIFY actionPromptChanged)
    // Why the name or the instructions cannot be kept as they are; empty when they can.
    Q_PROPERTY(QString nameMessage READ nameMessage NOTIFY nameChanged)
    Q_PROPERTY(QString actionPromptMessage READ actionPromptMessage NOTIFY actionPromptChanged)
    Q_PROPERTY(bool hasActionPrompt READ hasActionPrompt NOTIFY actionPromptChanged)
public:
    static constexpr int maximumNameLength = 100;
    static constexpr int maximumInstructionsLength = 20000;

    ModeFormModel(ModeScreenDependencies dependencies, const QUuid& ownerId, QObject* parent = nullptr);

    ModeSettingsSection* section() { return &m_section; }
    QString name() const { return m_name; }
    void setName(const QString& name);
    QString icon() const { return m_icon; }
    void setIcon(const QString& icon);
    QString actionPrompt() const { return m_actionPrompt; }
    void setActionPrompt(const QString& prompt);
    bool hasActionPrompt() const { return !m_actionPrompt.trimmed().isEmpty(); }

    QString nameMessage() const;
    QString actionPromptMessage() const;
    // Name, instructions and command all acceptable.
    bool isValid() const;

    // A mode's own prompt tool: a text enhancement of the transcription, offered as a writing tool too.
    static std::shared_ptr<ToolDefinition> makePromptTool(
        const QString& name, const QString& prompt, const std::optional<ModelConfig>& model);

    // The name's message against the stored modes: empty, too long, or another mode's (trimmed, any case).
    static QString nameMessage(const QString& name, const QUuid& excluding, store::ModelContext& context);

signals:
    void nameChanged();
    void iconChanged();
    void actionPromptChanged();
    void validityChanged();

protected:
    // The mode whose own name does not count as taken.
    virtual QUuid ownModeId() const { return {}; }
    virtual void instructionsChanged();
    // Sets the three values without their checks running against half-loaded values.
    void loadText(const QString& name, const QString& icon, const QString& prompt);

    ModeScreenDependencies m_deps;
    ModeSettingsSection m_section;
    QString m_name;
    QString m_icon;
    QString m_actionPrompt;
};

// The "Create New Mode" form: Create stores one new user mode (with at most one tool, carrying the
// instructions, the AI model and the completion command) and registers its shortcut under the new mode's id.
// The recorder works under the form's own id meanwhile.
class CreateModeModel : public ModeFormModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("App.modeEditors makes it")
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY validityChanged)
public:
    explicit CreateModeModel(ModeScreenDependencies dependencies, QObject* parent = nullptr);

    QUuid stableFormId() const { return m_formId; }
    bool canCreate() const;
    // The values a fresh showing of the form starts from: the models follow the defaults, live preview off,
    // insertion on, submission off; everything else stays as entered.
    Q_INVOKABLE void appeared();
    // Stores the mode; the new mode, or null when the form is not ready or the store refused (the form then
    // keeps every entry and the context holds nothing of the attempt).
    std::shared_ptr<TranscriptionMode> create();
    Q_INVOKABLE bool createMode() { return create() != nullptr; }

signals:
    // The mode was stored: the screen leaves.
    void created(const QString& modeId);

private:
    CreateModeModel(ModeScreenDependencies dependencies, const QUuid& formId, QObject* parent);

    QUuid m_formId;
};

} // namespace orvix
