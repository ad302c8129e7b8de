#pragma once

#include "providers/AIModel.h"
#include "providers/AIModelType.h"
#include "providers/AIProvider.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class APIKeyManaging;

// The model lists of the providers the user has a key for, per kind, as the page's picker sheets show them.
// A sheet opens on the lists already known and refreshes every provider at once, publishing after each answer;
// a newer load of the same provider and kind, or of the same sheet, makes an older one's answer stale, and a
// stale answer changes nothing. A failed provider keeps its earlier list. The OpenAI-compatible endpoints are
// the user's own and never listed here.
class ProviderModelLists : public QObject {
    Q_OBJECT
public:
    enum class Phase { idle, loading, partial, ready, failed };
    using ModelListing = std::function<QCoro::Task<QList<AIModel>>(AIProvider::Configurable, AIModelType)>;
    struct Dependencies {
        APIKeyManaging& keys;
        ModelListing listModels;
    };
    struct Picker {
        QList<AIModel> models;
        Phase phase = Phase::idle;
        QString message;
    };

    explicit ProviderModelLists(Dependencies dependencies, QObject* parent = nullptr);
    ~ProviderModelLists() override;

    static QString phaseName(Phase phase);

    // One provider's lists (both kinds it offers when none is given), unless it has no key.
    QCoro::Task<> loadModels(AIProvider::Configurable provider, std::optional<AIModelType> type = std::nullopt);
    // The provider's lists when none is known yet.
    void loadModelsIfNeeded(AIProvider::Configurable provider, AIModelType type);
    void loadAllProviderModels();
    // The models already loaded for the kind, from the providers that still have a key.
    QList<AIModel> cachedPickerModels(AIModelType type) const;
    bool hasList(AIProvider::Configurable provider, AIModelType type) const;
    void forget(AIProvider::Configurable provider);

    void openPicker(AIModelType type);
    void closePicker(AIModelType type);
    const Picker& picker(AIModelType type) const;

signals:
    void pickerChanged();
    void listsChanged();

private:
    struct PickerLoad;
    using Lists = QHash<AIProvider::Configurable, QList<AIModel>>;
    QCoro::Task<> loadPickerProvider(
        AIModelType type, AIProvider::Configurable provider, std::shared_ptr<PickerLoad> load);
    Lists& lists(AIModelType type) { return type == AIModelType::llm ? m_llmLists : m_transcriptionLists; }
    const Lists& lists(AIModelType type) const { return type == AIModelType::llm ? m_llmLists : m_transcriptionLists; }
    Picker& pickerState(AIModelType type) { return type == AIModelType::llm ? m_llmPicker : m_transcriptionPicker; }

    Dependencies m_deps;
    Lists m_llmLists;
    Lists m_transcriptionLists;
    QHash<QString, quint64> m_latestLoadByKey;
    Picker m_llmPicker;
    Picker m_transcriptionPicker;
    quint64 m_llmPickerToken = 0;
    quint64 m_transcriptionPickerToken = 0;
    quint64 m_nextToken = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvix
