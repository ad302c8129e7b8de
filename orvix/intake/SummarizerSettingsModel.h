#pragma once

#include "providers/AIModel.h"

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
    Q_PROPERTY(int selectedLLMIndex READ selectedLLMIndex NOTIFY settingsChanged)
    Q_PROPERTY(int selectedSTTIndex READ selectedSTTIndex NOTIFY settingsChanged)
public:
    static constexpr qsizetype maximumPromptLength = 20000;

    struct Dependencies {
        Settings& settings;
        // The models the pickers list, in the pickers' order (the AI settings' lists).
        std::function<QList<AIModel>(AIModelType)> models;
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
    // The picker's row of the summarizer's model: the chosen one, else the general default, else the built-in
    // default; -1 when the list has none of them.
    int selectedLLMIndex() const;
    int selectedSTTIndex() const;
    // "llm" or "transcription": stores the row's model, or none when it is the general default.
    Q_INVOKABLE void chooseModel(const QString& kind, int index);
    // Each presentation starts collapsed.
    Q_INVOKABLE void appear();

signals:
    void settingsChanged();
    void promptMessageChanged();
    void showAdvancedSettingsChanged();

private:
    void setPromptMessage(const QString& message);

    Dependencies m_deps;
    QString m_promptMessage;
    bool m_showAdvancedSettings = false;
};

} // namespace orvix
