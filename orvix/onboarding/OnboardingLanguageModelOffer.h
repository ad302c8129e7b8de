#pragma once

#include "onboarding/OnboardingDownloadOffer.h"
#include "providers/LocalLanguageModel.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace orvix {

class LocalLanguageModelManager;

// The first run's offer of the catalogue's default on-device language model, which rewrites dictations in the
// modes and writes titles and notes with no key: on the try-a-dictation step, with its download's size and the
// memory it takes. Offered while no language model is installed and this computer has the memory it needs (a
// model that would not fit is no way on; Settings lists the smaller ones); never without a manager.
class OnboardingLanguageModelOffer : public OnboardingDownloadOffer {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
public:
    struct Dependencies {
        // None: nothing is offered.
        LocalLanguageModelManager* models = nullptr;
        // Tells the user once that the model arrived (the application's panel notifications).
        std::function<void(QString title, QString message)> announce;
        // The bytes of memory free for a model now; negative when unknown.
        std::function<qint64()> availableMemory = [] { return qint64(-1); };
        // None: the manager's default for this computer.
        std::optional<LocalLanguageModelId> model = std::nullopt;
    };

    explicit OnboardingLanguageModelOffer(Dependencies dependencies, QObject* parent = nullptr);

    QString kindName() const override { return tr("On-device language model"); }
    QString modelName() const override { return m_model.displayName(); }
    // "726 MB, takes 0.7 GB of memory": the catalogue's figures.
    QString sizeText() const override;
    QString reason() const override;
    LocalLanguageModelId model() const { return m_model; }

protected:
    LocalModelInstallState installState() const override;
    bool isInstalled() const override;
    bool isOfferableHere() const override;
    void startDownload() override;
    void announceArrival() override;

private:
    Dependencies m_deps;
    LocalLanguageModelId m_model;
};

} // namespace orvix
