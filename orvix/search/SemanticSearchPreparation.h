#pragma once

#include "local/LocalEmbeddingModelManager.h"
#include "providers/LocalEmbeddingModelRegistry.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QString>

#include <functional>

namespace orvix {

class TranscriptSearchIndexCoordinator;

// What searching by meaning waits for, the first time the user searches: the embedding model's files from the
// model hub, then the library's vectors. Until both are there a search finds words only, and the search page
// says so, with the download's progress. Main thread.
class SemanticSearchPreparation : public QObject {
    Q_OBJECT
public:
    SemanticSearchPreparation(LocalEmbeddingModelManager& models, std::function<LocalEmbeddingModelId()> model,
        TranscriptSearchIndexCoordinator& index, QObject* parent = nullptr);

    // Starts the model's download, then the library's indexing by meaning; nothing while they run or once done.
    // A failed download is tried again at the next call.
    void prepare();
    // The model is in place and the library was indexed with it since (or was when the application started).
    bool isReady() const;
    // What the search page says while a search finds words only; empty once it finds meanings too.
    QString notice() const;

signals:
    void changed();

private:
    QCoro::Task<void> fetchThenIndex();

    LocalEmbeddingModelManager& m_models;
    std::function<LocalEmbeddingModelId()> m_model;
    TranscriptSearchIndexCoordinator& m_index;
    bool m_fetching = false;
    bool m_indexing = false;
    // The model was missing at some point of this run: the library's vectors wait for its indexing pass.
    bool m_awaitsIndexing = false;
    QString m_failure;
};

} // namespace orvix
