#pragma once

#include "dictation/DelayScheduler.h"
#include "local/LocalModelDownloads.h"
#include "providers/AIModel.h"
#include "providers/ModelConfig.h"

#include <QList>
#include <QObject>
#include <QRectF>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orvix {

class Settings;

// One entry of a mode's model picker: a model, and whether it is the entry that stands for the default. The
// default model is listed twice, once as the default entry and once by name; the two are different entries.
struct ModelPickerOption {
    std::optional<AIModel> model;
    bool isDefault = false;
    bool operator==(const ModelPickerOption&) const = default;
};

// The two model choices of a mode being edited: which voice and AI models are offered, which one the default
// stands for now, the pickers' entries, label and access icons, and the writes of a choice into the working
// copy (none means "follow the default"). A voice model that cannot label speakers or stream switches those
// options off; an on-device voice model not yet installed cannot be chosen, and a click on it starts its
// download. The card beside the entry under the pointer shows after a hover and hides 0.2 s after the
// pointer left the entries. Main thread only.
class ModeModelSelection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the mode screens make it")
    // The pickers' entries as keys: "default", or the model's position in its list.
    Q_PROPERTY(QStringList sttItems READ sttItems NOTIFY listsChanged)
    Q_PROPERTY(QStringList llmItems READ llmItems NOTIFY listsChanged)
    // The selected entry's key; empty for none.
    Q_PROPERTY(QString sttSelectedKey READ sttSelectedKey NOTIFY selectionChanged)
    Q_PROPERTY(QString llmSelectedKey READ llmSelectedKey NOTIFY selectionChanged)
    // The closed picker's face: text, provider, accessSymbol (empty for none), hasModel.
    Q_PROPERTY(QVariantMap sttLabel READ sttLabel NOTIFY selectionChanged)
    Q_PROPERTY(QVariantMap llmLabel READ llmLabel NOTIFY selectionChanged)
    Q_PROPERTY(bool hasSTTModel READ hasSTTModel NOTIFY selectionChanged)
    Q_PROPERTY(bool streamingSupported READ streamingSupported NOTIFY selectionChanged)
    Q_PROPERTY(bool diarizationSupported READ diarizationSupported NOTIFY selectionChanged)
    Q_PROPERTY(bool showsSpecCard READ showsSpecCard NOTIFY specCardChanged)
    // ModelDetailsCard's content of the hovered model, and where its panel goes (screen coordinates).
    Q_PROPERTY(QVariantMap specCard READ specCard NOTIFY specCardChanged)
    Q_PROPERTY(QRectF specRect READ specRect NOTIFY specCardChanged)
public:
    struct Dependencies {
        // The catalogue's voice and AI models, in its order.
        std::function<QList<AIModel>()> transcriptionModels;
        std::function<QList<AIModel>()> languageModels;
        Settings& settings;
        const OnDeviceSpeechModelManager& localModels;
        DelayScheduler& scheduler;
        // Starts an on-device model's download; absent: clicks on a model not installed do nothing.
        std::function<void(LocalTranscriptionModelId)> startDownload = {};
        // The screen the card must stay within; absent: unbounded.
        std::function<std::optional<QRectF>()> screen = {};
        // The model a job of a model really runs on (the AI settings' answer: the router's choice, the on-device
        // stand-ins), none when nothing runs it: the default entry stands for it. Absent: the default model
        // when it is listed, else the first model offered.
        std::function<std::optional<AIModel>(AIModelType, const ModelConfig&)> modelInUse = {};
    };
    // The working copy's values the selection reads and writes.
    struct Values {
        std::optional<ModelConfig> stt;
        std::optional<ModelConfig> llm;
        bool identifySpeakers = false;
        bool enableStreaming = false;
    };

    static constexpr std::chrono::milliseconds specHideDelay{200};

    ModeModelSelection(Dependencies dependencies, Values& values, QObject* parent = nullptr);

    // Reads both lists and the models behind the current choice. Never writes the choice: a stored model the
    // catalogue lacks now (offline, a key removed, custom models still loading) stays as it is and shows as
    // "Unavailable: <id>".
    void loadAvailableModels();

    const QList<AIModel>& availableSTTModels() const { return m_stt; }
    const QList<AIModel>& availableLLMModels() const { return m_llm; }
    std::optional<AIModel> resolvedDefaultSTTModel() const;
    std::optional<AIModel> resolvedDefaultLLMModel() const;
    QList<ModelPickerOption> sttModelOptions() const;
    QList<ModelPickerOption> llmModelOptions() const;
    std::optional<ModelPickerOption> selectedSTTOption() const;
    std::optional<ModelPickerOption> selectedLLMOption() const;
    std::optional<AIModel> cachedSTTModel() const { return m_cachedSTT; }
    std::optional<AIModel> cachedLLMModel() const { return m_cachedLLM; }

    void updateSelectedSTTModel(const std::optional<ModelPickerOption>& option);
    void updateSelectedLLMModel(const std::optional<ModelPickerOption>& option);

    bool streamingSupported() const { return m_streamingSupported; }
    bool diarizationSupported() const { return m_diarizationSupported; }
    bool hasSTTModel() const { return m_cachedSTT.has_value(); }
    bool showsSTTAccessTypeIcons() const { return m_showsSTTIcons; }
    bool hasDirectAccessLLMModels() const { return m_hasDirectAccessLLM; }

    LocalModelInstallState installState(const AIModel& model) const;
    bool isModelSelectable(const AIModel& model) const;
    std::optional<QString> downloadTooltip(const AIModel& model) const;
    void startLocalModelDownload(const AIModel& model);
    // A click on a voice model's entry; true when it started a download instead of choosing.
    bool handleModelTap(const std::optional<AIModel>& model);

    // The pointer is over this model's entry (screen frame), or over none.
    void handleModelHover(const std::optional<AIModel>& model, const QRectF& entry);
    bool showsSpecCard() const { return m_showsSpecCard; }
    std::optional<AIModel> hoveredModel() const { return m_hovered; }
    QVariantMap specCard() const;
    QRectF specRect() const { return m_specRect; }

    QStringList sttItems() const { return keys(sttModelOptions()); }
    // The language models, then, while no on-device language model is listed, a row that says it is not
    // available here (`onDeviceUnavailableKey`), shown but never chosen.
    QStringList llmItems() const;
    static constexpr QLatin1StringView onDeviceUnavailableKey{"onDeviceUnavailable"};
    QString sttSelectedKey() const { return key(selectedSTTOption(), m_stt); }
    QString llmSelectedKey() const { return key(selectedLLMOption(), m_llm); }
    QVariantMap sttLabel() const { return label(true); }
    QVariantMap llmLabel() const { return label(false); }

    // An entry's row: text, provider, accessSymbol, selectable, tooltip, showsDownload, downloading, progress.
    Q_INVOKABLE QVariantMap sttRow(const QString& key) const;
    Q_INVOKABLE QVariantMap llmRow(const QString& key) const;
    Q_INVOKABLE void chooseSTT(const QString& key);
    Q_INVOKABLE void chooseLLM(const QString& key);
    Q_INVOKABLE bool isSTTSelectable(const QString& key) const;
    Q_INVOKABLE bool isLLMSelectable(const QString& key) const;
    Q_INVOKABLE bool tapSTT(const QString& key);
    Q_INVOKABLE void downloadSTT(const QString& key);
    // The picker's hovered entry ("stt" or "llm", its key or empty for none, its screen rectangle).
    Q_INVOKABLE void hover(const QString& kind, const QString& key, const QRectF& entry);

signals:
    void listsChanged();
    void selectionChanged();
    void specCardChanged();
    // The selection wrote into the working copy.
    void valuesChanged();

private:
    std::optional<ModelPickerOption> option(const QString& key, bool stt) const;
    static QStringList keys(const QList<ModelPickerOption>& options);
    static QString key(const std::optional<ModelPickerOption>& option, const QList<AIModel>& list);
    QVariantMap label(bool stt) const;
    QVariantMap row(const std::optional<ModelPickerOption>& option, bool stt) const;
    QString accessSymbol(const AIModel& model, bool stt) const;
    void updateSTTCapabilities();
    void applySTTCapabilities();
    void setSpecCard(bool shown, std::optional<AIModel> model, QRectF rect);

    Dependencies m_deps;
    Values& m_values;
    QList<AIModel> m_stt;
    QList<AIModel> m_llm;
    bool m_hasDirectAccessLLM = false;
    bool m_showsSTTIcons = false;
    std::optional<AIModel> m_defaultSTT;
    std::optional<AIModel> m_defaultLLM;
    std::optional<AIModel> m_cachedSTT;
    std::optional<AIModel> m_cachedLLM;
    bool m_diarizationSupported = false;
    bool m_streamingSupported = false;
    std::optional<AIModel> m_hovered;
    bool m_showsSpecCard = false;
    QRectF m_specRect;
    int m_hideGeneration = 0;
};

} // namespace orvix
