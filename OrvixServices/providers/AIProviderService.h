#pragma once

#include "Cancellation.h"
#include "providers/AIModel.h"
#include "providers/LocalTranscriptionModelRegistry.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <variant>

namespace orvix {

class OrvixAPIClientAPI;
class UserDefaults;
namespace store {
class ModelContext;
}

// The application's catalogue of AI models: the language and speech models the backend offers, kept in the
// standard defaults so that the next launch has them before the network answers, and the list the pickers
// offer (`selectionModels`: the backend's models, the user's active custom models and the on-device models).
// It never reads the user's provider keys. Creating it points the backend client at the backend's address.
//
// Main thread only. Fetches may overlap; each applies its own result when it arrives.
class AIProviderService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int selectionModelsVersion READ selectionModelsVersion NOTIFY selectionModelsVersionChanged)
public:
    // The on-device language models changed (one downloaded, chosen or deleted): the lists take them in.
    void refreshOnDeviceModels() { rebuildSelectionModels(); }

    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;
    using Clock = std::function<QDateTime()>;

    struct Options {
        // The application's own defaults (not the group's), where the cache lives.
        UserDefaults& defaults;
        OrvixAPIClientAPI& apiClient;
        const LocalTranscriptionModelRegistry& localModels;
        // The backend's address; empty leaves the client's base path as it is (no backend: fetches fail unsent).
        QString baseURL;
        // The system language model's picker entry while it is available.
        std::function<QList<AIModel>()> systemLanguageModels = {};
        // The background fetch's wait; Qt timers by default.
        Sleep sleep = {};
        Clock now = {};
    };

    // Which entries of the selection list getModels() keeps.
    struct ModelFilter {
        struct Provider {
            AIProvider provider;
        };
        struct AccessType {
            ModelAccessType accessType;
        };
        struct All { };
        struct LLM { };
        struct Transcription { };
        std::variant<Provider, AccessType, All, LLM, Transcription> value;
    };

    static constexpr int currentDataVersion = 1;
    static constexpr std::chrono::milliseconds backgroundFetchDelay{2000};
    static inline const QString cachedModelsKey = QStringLiteral("cachedAIModels");
    static inline const QString cachedModelsTimestampKey = QStringLiteral("cachedAIModelsTimestamp");
    static inline const QString cachedModelsVersionKey = QStringLiteral("cachedAIModelsVersion");

    explicit AIProviderService(Options options, QObject* parent = nullptr);
    ~AIProviderService() override;

    // The application's catalogue, installed by the composition root (SharedInstance).
    static AIProviderService& shared();

    // Refreshes the catalogue after a short wait; returns at once.
    void startBackgroundFetch();
    // Always fetches; shows the loading state only while the catalogue is empty.
    QCoro::Task<> fetchModelsIfNeeded();
    // Fetches both backend lists and applies them; a failure ends in lastError() and changes nothing else.
    QCoro::Task<> fetchModels(bool showLoadingIndicator, CancellationToken cancellation = CancellationToken::none());
    // Forgets the time stamp and fetches with the loading state shown.
    QCoro::Task<> refresh();

    // The entries of the selection list the filter keeps, in order.
    QList<AIModel> getModels(const ModelFilter& filter) const;
    // The backend's name for a model of that provider and id, else a default's name, else `fallback`, else
    // `modelId` as given.
    QString canonicalDisplayName(
        AIProvider provider, const QString& modelId, const std::optional<QString>& fallback = std::nullopt) const;
    QString canonicalDisplayName(const AIModel& model) const;
    QList<AIModel> canonicalizedModels(const QList<AIModel>& models) const;
    // The backend entry with exactly that id; fetches once when there is none.
    QCoro::Task<std::optional<AIModel>> model(QString modelId);
    // The backend entry with exactly that id and provider raw value; never fetches.
    std::optional<AIModel> model(const QString& modelId, const QString& provider) const;

    // Brings the user's custom models in from `context`, which must outlive the catalogue.
    void setModelContext(store::ModelContext& context);
    // The custom models changed: read them again.
    void invalidateCustomModelsCache();

    const QList<AIModel>& models() const { return m_models; }
    const QList<AIModel>& selectionModels() const { return m_selectionModels; }
    const QList<AIModel>& modelsWithCustom() const { return m_selectionModels; }
    int selectionModelsVersion() const { return m_selectionModelsVersion; }
    bool isLoading() const { return m_isLoading; }
    std::exception_ptr lastError() const { return m_lastError; }
    std::optional<QDateTime> lastUpdated() const { return m_lastUpdated; }

signals:
    void modelsChanged();
    void selectionModelsChanged();
    void selectionModelsVersionChanged();
    // After every successful fetch, changed or not.
    void didRefreshServerModels();

private:
    // The benchmark times the selection list's computation, with and without its memo.
    friend struct AIProviderServiceBenchmarkAccess;

    void setupAPIConfiguration();
    void loadPersistedModels();
    void persistModels();
    QCoro::Task<QList<AIModel>> fetchBackendLLMModels(CancellationToken cancellation);
    QCoro::Task<QList<AIModel>> fetchBackendTranscriptionModels(CancellationToken cancellation);
    void applyFetchedModels(const QList<AIModel>& fetched);
    QList<AIModel> computeSelectionModels();
    void rebuildSelectionModels();
    void clearMemo();
    QList<AIModel> onDeviceModels() const;
    std::optional<AIModel> backendModel(const QString& modelId) const;

    void setModels(QList<AIModel> models);
    void setSelectionModels(QList<AIModel> models);

    Options m_options;
    QList<AIModel> m_models;
    // The list hash of m_models, kept with it so that a memo hit costs no pass over the catalogue.
    size_t m_modelsHash = 0;
    QList<AIModel> m_selectionModels;
    int m_selectionModelsVersion = 0;
    bool m_isLoading = false;
    std::exception_ptr m_lastError;
    std::optional<QDateTime> m_lastUpdated;
    std::optional<QList<AIModel>> m_cachedModelsWithCustom;
    std::optional<QList<AIModel>> m_cachedCustomModels;
    std::optional<size_t> m_cachedBaseModelsHash;
    store::ModelContext* m_modelContext = nullptr;
};

} // namespace orvix
