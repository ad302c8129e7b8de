#pragma once

#include "dictation/DelayScheduler.h"
#include "providers/AIModel.h"
#include "providers/AIProvider.h"
#include "providers/CustomAIModel.h"
#include "providers/LocalTranscriptionModelRegistry.h"
#include "providers/ModelConfig.h"
#include "settings/APIKeyValidation.h"
#include "settings/CustomModelStore.h"
#include "settings/ModelInUse.h"
#include "settings/ProviderModelLists.h"

#include <QCoroTask>
#include <QObject>
#include <QRectF>
#include <QSet>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>

namespace orvix {

namespace store {
class ModelContext;
}
class APIKeyManaging;
class OnDeviceSpeechModelManager;
class SecretStoreManaging;
class LocalLanguageModelManager;
class RecordSaver;
class Settings;

// The Advanced settings page: the default AI, voice and chat models, the on-device models, the providers' keys
// and configured models, the user's OpenAI-compatible endpoints, the dictation's context sources and the daily
// clean-up. It keeps view state only; what it changes goes at once to the settings, the store and the keyring.
// A model setting left unset means the default model; choosing the default removes the setting.
class AdvancedSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes it")

    Q_PROPERTY(QVariantList llmModels READ llmModels NOTIFY modelsChanged)
    Q_PROPERTY(QVariantList transcriptionModels READ transcriptionModels NOTIFY modelsChanged)
    Q_PROPERTY(QVariantList chatModels READ chatModels NOTIFY modelsChanged)
    Q_PROPERTY(int selectedLLMIndex READ selectedLLMIndex NOTIFY modelsChanged)
    Q_PROPERTY(int selectedTranscriptionIndex READ selectedTranscriptionIndex NOTIFY modelsChanged)
    Q_PROPERTY(int selectedChatIndex READ selectedChatIndex NOTIFY modelsChanged)
    // What the model rows read when none of their entries is the model in use, and a line under the row saying
    // why and what to do (empty while the model in use is usable).
    Q_PROPERTY(QString llmPlaceholder READ llmPlaceholder NOTIFY modelsChanged)
    Q_PROPERTY(QString llmNote READ llmNote NOTIFY modelsChanged)
    Q_PROPERTY(QString transcriptionPlaceholder READ transcriptionPlaceholder NOTIFY modelsChanged)
    Q_PROPERTY(QString transcriptionNote READ transcriptionNote NOTIFY modelsChanged)
    Q_PROPERTY(QString chatPlaceholder READ chatPlaceholder NOTIFY modelsChanged)
    Q_PROPERTY(QString chatNote READ chatNote NOTIFY modelsChanged)
    Q_PROPERTY(QVariantList localModels READ localModels NOTIFY localModelsChanged)
    Q_PROPERTY(QString localModelsEmptyText READ localModelsEmptyText CONSTANT)
    // How long the on-device models stay loaded without a recognition: {"id": minutes as text ("0": never),
    // "title"} for each choice, and the chosen id.
    Q_PROPERTY(QVariantList idleUnloadOptions READ idleUnloadOptions CONSTANT)
    Q_PROPERTY(QString idleUnloadSelection READ idleUnloadSelection NOTIFY idleUnloadChanged)
    // The on-device language models, one row each: {id, name, bestFor, size, memory, detail, state, progress,
    // isDownloading, isImporting, installed, chosen, offersDownload, offersCancel, offersRemoval, offersUse}.
    Q_PROPERTY(QVariantList languageModels READ languageModels NOTIFY languageModelsChanged)
    Q_PROPERTY(bool showsLanguageModels READ showsLanguageModels CONSTANT)

    Q_PROPERTY(QVariantList llmProviders READ llmProviders CONSTANT)
    Q_PROPERTY(QVariantList transcriptionProviders READ transcriptionProviders CONSTANT)
    Q_PROPERTY(
        QString selectedLLMProvider READ selectedLLMProvider WRITE setSelectedLLMProvider NOTIFY providersChanged)
    Q_PROPERTY(QString selectedTranscriptionProvider READ selectedTranscriptionProvider WRITE
            setSelectedTranscriptionProvider NOTIFY providersChanged)
    Q_PROPERTY(QVariantMap llmKeyRow READ llmKeyRow NOTIFY keyRowsChanged)
    Q_PROPERTY(QVariantMap transcriptionKeyRow READ transcriptionKeyRow NOTIFY keyRowsChanged)
    Q_PROPERTY(QVariantList configuredLLMModels READ configuredLLMModels NOTIFY configuredModelsChanged)
    Q_PROPERTY(
        QVariantList configuredTranscriptionModels READ configuredTranscriptionModels NOTIFY configuredModelsChanged)

    Q_PROPERTY(QVariantMap form READ form NOTIFY formChanged)
    Q_PROPERTY(QVariantMap formErrors READ formErrors NOTIFY formChanged)
    Q_PROPERTY(bool canSubmitForm READ canSubmitForm NOTIFY formChanged)
    Q_PROPERTY(bool isEditingForm READ isEditingForm NOTIFY formChanged)
    Q_PROPERTY(bool isTestingConnection READ isTestingConnection NOTIFY formChanged)
    Q_PROPERTY(QVariantMap testStatus READ testStatus NOTIFY formChanged)

    Q_PROPERTY(QString pickerKind READ pickerKind NOTIFY pickerChanged)
    Q_PROPERTY(QVariantList pickerRows READ pickerRows NOTIFY pickerChanged)
    Q_PROPERTY(QString pickerPhase READ pickerPhase NOTIFY pickerChanged)
    Q_PROPERTY(QString pickerMessage READ pickerMessage NOTIFY pickerChanged)
    Q_PROPERTY(QString pickerSearch READ pickerSearch WRITE setPickerSearch NOTIFY pickerChanged)
    Q_PROPERTY(int pickerTickedCount READ pickerTickedCount NOTIFY pickerChanged)
    // What the sheet's list area shows: "loading", "failed", "allConfigured" or "list".
    Q_PROPERTY(QString pickerContent READ pickerContent NOTIFY pickerChanged)
    // The configured lists are drawn only where a model could be added: the AI list once any AI provider but
    // the OpenAI-compatible endpoints has a key, the voice list once the voice block's provider has one.
    Q_PROPERTY(bool showsConfiguredLLMModels READ showsConfiguredLLMModels NOTIFY keyRowsChanged)
    Q_PROPERTY(bool showsConfiguredTranscriptionModels READ showsConfiguredTranscriptionModels NOTIFY keyRowsChanged)

    Q_PROPERTY(bool captureFocusedInputContext READ captureFocusedInputContext WRITE setCaptureFocusedInputContext
            NOTIFY contextSettingsChanged)
    Q_PROPERTY(
        bool useClipboardContext READ useClipboardContext WRITE setUseClipboardContext NOTIFY contextSettingsChanged)
    Q_PROPERTY(bool useSelectedTextContext READ useSelectedTextContext WRITE setUseSelectedTextContext NOTIFY
            contextSettingsChanged)
    Q_PROPERTY(bool automaticallyDeleteData READ automaticallyDeleteData NOTIFY contextSettingsChanged)

public:
    struct Dependencies {
        Settings& settings;
        store::ModelContext& context;
        RecordSaver& saver;
        SecretStoreManaging& keychain;
        APIKeyManaging& keys;
        CandidateKeyChecking& checker;
        DelayScheduler& scheduler;
        OnDeviceSpeechModelManager& localModels;
        // The catalogue's models of one kind (its custom and on-device entries among them).
        std::function<QList<AIModel>(AIModelType)> catalogueModels;
        std::function<QList<LocalTranscriptionModelDescriptor>()> localDescriptors;
        // The on-device model that transcribes for a speech model: the chosen one of the computer, or the one that
        // stands in for a model that cannot run here (a model of the backend without one). The voice model rows
        // show it.
        std::function<std::optional<LocalTranscriptionModelId>(const ModelConfig&)> transcriptionStandIn
            = [](const ModelConfig&) { return std::optional<LocalTranscriptionModelId>(); };
        // Where the router sends a language-model step of a model: without a backend, the on-device model stands
        // in for the backend's. The AI and chat model rows, and every other picker of a language model, show
        // that model.
        std::function<ModelConfig(const ModelConfig&)> routedLanguageModel
            = [](const ModelConfig& config) { return config; };
        // Whether a backend answers its server-mediated models.
        std::function<bool()> hasBackend = [] { return false; };
        CustomModelStore::ConnectionTest testConnection;
        // The custom models changed: the catalogue's cache and the router's endpoints are rebuilt.
        std::function<void()> customModelsChanged = [] {};
        // A provider's own model list of one kind, with the user's stored key.
        ProviderModelLists::ModelListing listProviderModels
            = [](AIProvider::Configurable, AIModelType) -> QCoro::Task<QList<AIModel>> { co_return {}; };
        // Opens a provider's key page in the browser.
        std::function<bool(const QUrl&)> openUrl = [](const QUrl&) { return false; };
        // On appearing: the keys read from the keyring, then the catalogue fetched once.
        std::function<QCoro::Task<>()> loadKeysAndCatalogue = []() -> QCoro::Task<> { co_return; };
        // The on-device language models' downloads and choice; none: the page shows no rows for them.
        LocalLanguageModelManager* languageModels = nullptr;
        // Asks for a folder (the desktop's dialog); none when the user cancels.
        std::function<QCoro::Task<std::optional<QString>>(QString title)> chooseFolder
            = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // Shows a failure the user should read (the screens' error channel).
        std::function<void(QString title, QString message)> reportFailure = [](QString, QString) {};
    };

    explicit AdvancedSettingsModel(Dependencies dependencies, QObject* parent = nullptr);
    ~AdvancedSettingsModel() override;

    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();

    // Models. `kind` is "llm", "transcription" or "chat".
    QVariantList llmModels() const;
    QVariantList transcriptionModels() const;
    QVariantList chatModels() const;
    int selectedLLMIndex() const;
    int selectedTranscriptionIndex() const;
    int selectedChatIndex() const;
    QString llmPlaceholder() const { return llmRowUse().placeholder; }
    QString llmNote() const { return llmRowUse().note; }
    QString transcriptionPlaceholder() const { return transcriptionRowUse().placeholder; }
    QString transcriptionNote() const { return transcriptionRowUse().note; }
    QString chatPlaceholder() const { return chatRowUse().placeholder; }
    QString chatNote() const { return chatRowUse().note; }
    // What a picker of a job's language model shows for the job's model: the entry of llmModels() that the
    // router really runs its steps on, else what to read in its place and why. The AI model row reads it for the
    // default model, the summarizer's and the writing tools' pickers for theirs.
    ModelInUse languageModelInUse(
        const ModelConfig& config, ModelPickerPlace place = ModelPickerPlace::elsewhere) const;
    // The same for a job's speech model over transcriptionModels(): the on-device model that transcribes in
    // place of one that cannot run here.
    ModelInUse transcriptionModelInUse(
        const ModelConfig& config, ModelPickerPlace place = ModelPickerPlace::elsewhere) const;
    // The model itself, for a picker over a list of its own (a mode's); none when nothing listed runs the job.
    std::optional<AIModel> modelInUse(AIModelType type, const ModelConfig& config) const;
    Q_INVOKABLE void chooseModel(const QString& kind, int index);
    // The details card of a picker's entry; empty for a model reached with the user's own key.
    Q_INVOKABLE QVariantMap modelCard(const QString& kind, int index) const;
    // Where the card's panel goes beside the entry, both in screen coordinates.
    Q_INVOKABLE QRectF cardFrame(const QRectF& entry, const QRectF& screen) const;
    QVariantList localModels() const;
    QString localModelsEmptyText() const;
    static QVariantList idleUnloadOptions();
    QString idleUnloadSelection() const;
    // Stores a choice of idleUnloadOptions; anything else is ignored.
    Q_INVOKABLE void setIdleUnload(const QString& id);

    QVariantList languageModels() const;
    bool showsLanguageModels() const { return m_deps.languageModels != nullptr; }
    // The language models' rows' buttons, by the row's id. A removal that fails is reported with its reason.
    Q_INVOKABLE void downloadLanguageModel(const QString& id);
    Q_INVOKABLE void cancelLanguageModelDownload(const QString& id);
    Q_INVOKABLE void removeLanguageModel(const QString& id);
    Q_INVOKABLE void useLanguageModel(const QString& id);
    // Asks for a folder holding a checkpoint fetched by hand and installs it; a refusal is reported with its
    // reason.
    Q_INVOKABLE void importLanguageModel();
    QCoro::Task<> importLanguageModelFolder();
    // A size as the rows show it: megabytes below a gigabyte (rounded up), else gigabytes to a tenth.
    static QString languageModelBytesText(qint64 bytes);

    // Providers and keys. `kind` is "llm" or "transcription", the block the row belongs to.
    QVariantList llmProviders() const;
    QVariantList transcriptionProviders() const;
    QString selectedLLMProvider() const { return m_selectedLLMProvider.rawValue(); }
    QString selectedTranscriptionProvider() const { return m_selectedTranscriptionProvider.rawValue(); }
    void setSelectedLLMProvider(const QString& provider);
    void setSelectedTranscriptionProvider(const QString& provider);
    QVariantMap llmKeyRow() const { return keyRow(m_llmKeyValidation, m_selectedLLMProvider); }
    QVariantMap transcriptionKeyRow() const
    {
        return keyRow(m_transcriptionKeyValidation, m_selectedTranscriptionProvider);
    }
    Q_INVOKABLE void editKey(const QString& kind, const QString& text, bool pasted);
    // Removes the block's provider's key and everything that needs it: the loaded model lists and the provider's
    // configured models of each block that shows it, with their keyring items. A keyring that refuses changes
    // nothing, and the row says so.
    Q_INVOKABLE void clearKey(const QString& kind);
    // Checks the block's typed key again after the provider could not be reached.
    Q_INVOKABLE void retryKey(const QString& kind);
    // The block's provider's page where the user makes a key.
    Q_INVOKABLE void openKeyPage(const QString& kind);
    static QUrl apiKeyPageURL(AIProvider::Configurable provider);
    static QString keyPlaceholder(AIProvider::Configurable provider);

    // Configured models of the chosen providers; the OpenAI-compatible block lists the user's endpoints.
    QVariantList configuredLLMModels() const;
    QVariantList configuredTranscriptionModels() const;
    // The message of the delete confirmation.
    Q_INVOKABLE QString deleteQuestion(const QString& id) const;
    Q_INVOKABLE bool deleteConfiguredModel(const QString& id);

    // The custom endpoint form.
    QVariantMap form() const;
    QVariantMap formErrors() const;
    bool canSubmitForm() const { return CustomModelStore::canSubmit(m_form); }
    bool isEditingForm() const { return m_editing != nullptr; }
    bool isTestingConnection() const { return m_isTesting; }
    QVariantMap testStatus() const;
    Q_INVOKABLE void beginAddingCustomModel();
    Q_INVOKABLE void beginEditingCustomModel(const QString& id);
    // `field`: "name", "modelId", "baseURL", "usesAuthHeader", "headerName", "apiKey".
    Q_INVOKABLE void setFormField(const QString& field, const QVariant& value);
    // True when saved: the sheet closes. Otherwise the errors say why and the sheet stays open.
    Q_INVOKABLE bool saveForm();
    Q_INVOKABLE void cancelForm();
    Q_INVOKABLE void testConnection();

    // The sheet that adds models from the providers' lists. `kind` is "llm" or "transcription".
    QString pickerKind() const;
    QVariantList pickerRows() const;
    QString pickerPhase() const;
    QString pickerMessage() const;
    QString pickerSearch() const { return m_pickerSearch; }
    void setPickerSearch(const QString& search);
    int pickerTickedCount() const { return int(m_pickerTicked.size()); }
    QString pickerContent() const;
    bool showsConfiguredLLMModels() const;
    bool showsConfiguredTranscriptionModels() const;
    Q_INVOKABLE void openModelPicker(const QString& kind);
    Q_INVOKABLE void closeModelPicker();
    Q_INVOKABLE void togglePickerModel(const QString& identity);
    // Adds every ticked model not configured yet, shown by the search or not. True when saved.
    Q_INVOKABLE bool confirmPicker();

    // Context and history.
    bool captureFocusedInputContext() const;
    bool useClipboardContext() const;
    bool useSelectedTextContext() const;
    bool automaticallyDeleteData() const;
    void setCaptureFocusedInputContext(bool on);
    void setUseClipboardContext(bool on);
    void setUseSelectedTextContext(bool on);
    // Turning the daily deletion on follows the page's confirmation; turning it off needs none.
    Q_INVOKABLE void setAutomaticallyDeleteData(bool on);

    // For tests: the lists as values.
    QList<AIModel> availableLLMModels() const;
    QList<AIModel> availableTranscriptionModels() const;
    QList<AIModel> availableChatModels() const;
    // The key checks of a block ("llm" or "transcription"); each block has its own.
    APIKeyValidation& keyValidation(const QString& kind = QStringLiteral("llm"))
    {
        return kind == QLatin1String("transcription") ? m_transcriptionKeyValidation : m_llmKeyValidation;
    }
    CustomModelStore& customModels() { return m_customModels; }
    ProviderModelLists& modelLists() { return m_modelLists; }

signals:
    void modelsChanged();
    void localModelsChanged();
    void idleUnloadChanged();
    void languageModelsChanged();
    void providersChanged();
    void keyRowsChanged();
    void configuredModelsChanged();
    void formChanged();
    void pickerChanged();
    void contextSettingsChanged();

private:
    // The page's own rows: the default models' and the chat's.
    ModelInUse llmRowUse() const;
    ModelInUse transcriptionRowUse() const;
    ModelInUse chatRowUse() const;
    QVariantMap keyRow(const APIKeyValidation& validation, AIProvider::Configurable provider) const;
    APIKeyValidation::Dependencies keyValidationDependencies();
    QList<std::shared_ptr<CustomAIModel>> configured(AIModelType type) const;
    // The on-device model last seen transcribing in place of the chosen one.
    std::optional<LocalTranscriptionModelId> m_transcriptionStandIn;
    QList<LocalTranscriptionModelId> m_installedSpeechModels;
    QVariantList configuredRows(AIModelType type, AIProvider::Configurable provider) const;
    std::shared_ptr<CustomAIModel> recordWithId(const QString& id) const;
    void restoreSelectedProviders();
    void recordsChanged();
    QCoro::Task<> runAppearance();
    QCoro::Task<> runConnectionTest(CustomModelForm form, quint64 generation);

    Dependencies m_deps;
    APIKeyValidation m_llmKeyValidation;
    APIKeyValidation m_transcriptionKeyValidation;
    CustomModelStore m_customModels;
    ProviderModelLists m_modelLists;
    std::optional<AIModelType> m_pickerType;
    QString m_pickerSearch;
    QSet<QString> m_pickerTicked;
    mutable std::optional<QVariantList> m_pickerRowsCache;
    AIProvider::Configurable m_selectedLLMProvider = AIProvider::Configurable::openai;
    AIProvider::Configurable m_selectedTranscriptionProvider = AIProvider::Configurable::openai;
    CustomModelForm m_form;
    CustomModelFormErrors m_formErrors;
    std::shared_ptr<CustomAIModel> m_editing;
    bool m_isTesting = false;
    std::optional<CustomOpenAITestStatus> m_testStatus;
    quint64 m_formGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvix
