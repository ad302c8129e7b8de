#pragma once

#include "providers/LocalLanguageModel.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

namespace orvix {

class LocalLanguageModelManager;

// What the user is told once a model they asked for has arrived, wherever its download was started: the first
// run's offers and the notices' offers say the same.
struct ModelArrivalNotice {
    QString title;
    QString message;
};
ModelArrivalNotice speechModelArrivalNotice(const QString& modelName);
ModelArrivalNotice languageModelArrivalNotice(const QString& modelName);

// Follows the language-model download that the notices offer ("No Language Model Set Up"): once a language model
// is installed, each such offer still on screen is taken back, since it would offer what is there; a download
// started from one is told once as ready, as the first run's is. A download that fails is told by the manager's
// own state (Settings shows its reason), not here.
class LanguageModelOfferFollower : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        LocalLanguageModelManager* models = nullptr; // none: nothing is followed
        std::function<void(const QString& title, const QString& message)> announce;
        // Takes back the panel of that id (nothing when it is gone already).
        std::function<void(const QUuid& panelId)> dismiss;
    };

    explicit LanguageModelOfferFollower(Dependencies dependencies, QObject* parent = nullptr);

    // A panel offering the download is on screen.
    void offerShown(const QUuid& panelId);
    // Its button was pressed: this model is on its way.
    void downloadStarted(LocalLanguageModelId model);

private:
    void follow();

    Dependencies m_deps;
    QList<QUuid> m_offers;
    QList<LocalLanguageModelId> m_downloads;
};

} // namespace orvix
