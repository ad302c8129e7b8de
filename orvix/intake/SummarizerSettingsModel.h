#pragma once

#include "providers/AIModel.h"
#include "settings/ModelInUse.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orvix {

class Settings;

// The summarizer settings sheet: the summary's length, the column the summary panels go in, the language and
// speech models of summaries, and a custom system prompt. Every change is stored at once; a blank prompt is
// stored as none (the built-in prompt then applies), and one over the limit is not stored at all. Main thread.
class SummarizerSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the library's screens")
    // "short", "medium", "long", "xxl".
    Q_PROPERTY(QString summaryLength READ summaryLength WRITE setSummaryLength NOTIFY settingsChanged)
    // "left", "center", "right".
    Q_PROPERTY(QString windowPosition READ windowPosition WRITE setWindowPosition NOTIFY settingsChanged)
    Q_PROPERTY(QString customPrompt READ customPrompt WRITE setCustomPrompt NOTIFY settingsChanged)
    Q_PROPERTY(QString promptMessage READ promptMessage NOTIFY promptMessageChanged)
    Q_PROPERTY(bool showAdvancedSettings READ showAdvancedSettings WRITE setShowAdvancedSettings NOTIFY
            showAdvancedSettingsChanged)
    Q_PROPERTY(int selectedLLMIndex READ selectedLLMIndex NOTIFY modelsChanged)
    Q_PROPERTY(int selectedSTTIndex READ selectedSTTIndex NOTIFY modelsChanged)
    // The pickers follow the settings and what the AI settings say runs each job (`modelsChanged()`).
    // What each picker reads while none of its entries is the model in use, and why, with what to do (empty
    // while the model in use is usable).
    Q_PROPERTY(QString llmPlaceholder READ llmPlaceholder NOTIFY modelsChanged)
    Q_PROPERTY(QString llmNote READ llmNote NOTIFY modelsChanged)
    Q_PROPERTY(QString sttPlaceholder READ sttPlaceholder NOTIFY modelsChanged)
    Q_PROPERTY(QString sttNote READ sttNote NOTIFY modelsChanged)
public:
    static constexpr qsizetype maximumPromptLength = 20000;

    struct Dependencies {
        Settings& settings;
        // The models the pickers list, in the pickers' order (the AI settings' lists).
        std::function<QList<AIModel>(AIModelType)> models;
        // The entry of those models that a summary's step of a model really runs on (the AI settings' answer:
        // the router's choice, the on-device stand-ins); none: the model's own entry.
        std::function<ModelInUse(AIModelType, const ModelConfig&)> modelInUse;
    };

    explicit SummarizerSettingsModel(Dependencies dependencies, QObject* parent = nullptr);

    QString summaryLength() const;
    void setSummaryLength(const QString& length);
    QString windowPosition() const;
    void setWindowPosition(const QString& position);
    QString customPrompt() const;
    void setCustomPrompt(const QString& text);
    QString promptMessage() const { return m_promptMessage; }
    bool showAdvancedSettings() const { return m_showAdvancedSettings; }
    void setShowAdvancedSettings(bool show);
    // The picker's row of the model a summary runs on: the summarizer's own model, else the general default,
    // else the built-in default, or the model that stands in for it; -1 when the list has none of them.
    int selectedLLMIndex() const { return modelInUse(AIModelType::llm).index; }
    int selectedSTTIndex() const { return modelInUse(AIModelType::transcription).index; }
    QString llmPlaceholder() const { return modelInUse(AIModelType::llm).placeholder; }
    QString llmNote() const { return modelInUse(AIModelType::llm).note; }
    QString sttPlaceholder() const { return modelInUse(AIModelType::transcription).placeholder; }
    QString sttNote() const { return modelInUse(AIModelType::transcription).note; }
    // "llm" or "transcription": stores the row's model, or none when it is the general default.
    Q_INVOKABLE void chooseModel(const QString& kind, int index);
    // Each presentation starts collapsed.
    Q_INVOKABLE void appear();

signals:
    void settingsChanged();
    // The models the pickers show may have changed: emitted with settingsChanged(), and by the composition root
    // when the AI settings' lists or stand-ins change.
    void modelsChanged();
    void promptMessageChanged();
    void showAdvancedSettingsChanged();

private:
    ModelInUse modelInUse(AIModelType type) const;
    void setPromptMessage(const QString& message);

    Dependencies m_deps;
    QString m_promptMessage;
    bool m_showAdvancedSettings = false;
};

} // namespace orvix
