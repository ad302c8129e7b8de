#pragma once

#include "dictation/GlobalShortcut.h"
#include "files/ModeCompletionCommandService.h"
#include "modes/ModeModelSelection.h"
#include "rows/CompletionCommandRowModel.h"

#include <QLocale>
#include <QObject>
#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orvix {

class ToastManager;

// The per-mode settings both mode screens place under the name and instructions: language, live preview,
// speaker labels, system audio, automatic insert and submit, the recording shortcut, the completion command
// (with its test) and the two model choices. It holds the screen's working copy of those values and writes
// nothing anywhere: the screen decides when they reach the mode. Main thread only.
class ModeSettingsSection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the mode screens make it")
    Q_PROPERTY(orvix::ModeModelSelection* models READ models CONSTANT)
    // The shortcut recorder's owner: "mode:<id>".
    Q_PROPERTY(QString shortcutOwner READ shortcutOwner CONSTANT)
    Q_PROPERTY(bool hasValidInstructions READ hasValidInstructions NOTIFY hasValidInstructionsChanged)
    Q_PROPERTY(bool showAdvancedSettings READ showAdvancedSettings NOTIFY showAdvancedSettingsChanged)
    // [{code, text}]: the default entry (code empty) first, then the languages.
    Q_PROPERTY(QVariantList languageEntries READ languageEntries CONSTANT)
    Q_PROPERTY(int languageIndex READ languageIndex NOTIFY valuesChanged)
    Q_PROPERTY(bool enableStreaming READ enableStreaming WRITE setEnableStreaming NOTIFY valuesChanged)
    Q_PROPERTY(bool identifySpeakers READ identifySpeakers WRITE setIdentifySpeakers NOTIFY valuesChanged)
    Q_PROPERTY(bool recordDeviceOutput READ recordDeviceOutput WRITE setRecordDeviceOutput NOTIFY valuesChanged)
    Q_PROPERTY(bool autoPaste READ autoPaste WRITE setAutoPaste NOTIFY valuesChanged)
    Q_PROPERTY(bool autoSubmit READ autoSubmit WRITE setAutoSubmit NOTIFY valuesChanged)
    // The recorder's value: {keyCode, display, modifiers} or null.
    Q_PROPERTY(QVariant shortcut READ shortcutValue NOTIFY valuesChanged)
    Q_PROPERTY(QString completionCommand READ completionCommand WRITE setCompletionCommand NOTIFY valuesChanged)
    // Why the command cannot be kept as it is; empty when it can.
    Q_PROPERTY(QString completionCommandMessage READ completionCommandMessage NOTIFY valuesChanged)
    Q_PROPERTY(QString loginShell READ loginShell CONSTANT)
public:
    struct Values {
        ModeModelSelection::Values models;
        std::optional<QString> language;
        bool recordDeviceOutput = false;
        bool autoPaste = true;
        bool autoSubmit = false;
        std::optional<GlobalShortcut> shortcut;
        QString completionCommand;
    };
    struct Dependencies {
        ModeModelSelection::Dependencies models;
        ToastManager& toasts;
        // The completion command's test run with sample texts.
        std::function<QCoro::Task<ModeCompletionCommandService::CommandExecutionResult>(QString)> testCommand;
        QString loginShell;
        // The system's language for the default entry.
        QLocale locale = QLocale::system();
    };

    static constexpr int maximumCompletionCommandLength = 8000;

    ModeSettingsSection(Dependencies dependencies, const QUuid& ownerId, QObject* parent = nullptr);

    ModeModelSelection* models() { return &m_models; }
    const Values& values() const { return m_values; }
    // The screen's values, loaded from the mode; the lists are read afresh.
    void setValues(const Values& values);
    QString shortcutOwner() const { return m_owner; }
    bool hasValidInstructions() const { return m_hasValidInstructions; }
    void setHasValidInstructions(bool valid);
    bool showAdvancedSettings() const { return m_showAdvanced; }
    // Opens the settings' cards for the rest of the section's life.
    Q_INVOKABLE void expand();

    QVariantList languageEntries() const { return m_languages; }
    int languageIndex() const;
    Q_INVOKABLE void chooseLanguage(int index);
    // The default entry's text: the system language in its own language, capitalised, and " (Default)".
    static QString defaultLanguageText(const QLocale& locale);

    bool enableStreaming() const { return m_values.models.enableStreaming; }
    void setEnableStreaming(bool on);
    bool identifySpeakers() const { return m_values.models.identifySpeakers; }
    void setIdentifySpeakers(bool on);
    bool recordDeviceOutput() const { return m_values.recordDeviceOutput; }
    void setRecordDeviceOutput(bool on);
    bool autoPaste() const { return m_values.autoPaste; }
    // Switching insertion off switches submission off; switching it on leaves submission off.
    void setAutoPaste(bool on);
    bool autoSubmit() const { return m_values.autoSubmit; }
    void setAutoSubmit(bool on);
    QVariant shortcutValue() const;
    Q_INVOKABLE void setShortcut(const QVariant& shortcut);
    Q_INVOKABLE void clearShortcut();
    QString completionCommand() const { return m_values.completionCommand; }
    void setCompletionCommand(const QString& command);
    QString completionCommandMessage() const;
    QString loginShell() const { return m_deps.loginShell; }

    // The completion command row's test: a toast and the row's result.
    QCoro::Task<CompletionCommandRowModel::TestResult> testCompletionCommand(QString commandTemplate);
    // Hands the row's model this section's test.
    Q_INVOKABLE void attachCompletionRow(QObject* rowModel);

signals:
    void hasValidInstructionsChanged();
    void showAdvancedSettingsChanged();
    void valuesChanged();

private:
    Dependencies m_deps;
    Values m_values;
    ModeModelSelection m_models;
    QString m_owner;
    QVariantList m_languages;
    bool m_hasValidInstructions = false;
    bool m_showAdvanced = false;
};

} // namespace orvix
