#pragma once

#include "providers/LocalTranscriptionModelId.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace orvix {

class OnDeviceSpeechModelManager;

// The first run's offer of the default on-device model: shown on the welcome step when the model can run here
// and is not installed yet. Download starts it through the model manager, and the user goes on with the steps
// while it runs: its progress shows on the offer and as a line on the later steps, a failure says what happened
// and offers to try again. Its arrival is told once, through `announce`; a model that was already installed at
// the start is never offered nor announced.
class OnboardingModelOffer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    // "hidden" (installed before, or not runnable here), "offered", "declined", "downloading", "failed" or "ready".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    // Whether the welcome step shows the offer's card.
    Q_PROPERTY(bool isShown READ isShown NOTIFY changed)
    Q_PROPERTY(QString modelName READ modelName CONSTANT)
    Q_PROPERTY(QString sizeText READ sizeText CONSTANT)
    Q_PROPERTY(QString reason READ reason CONSTANT)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    // What the card and the later steps' line say while the model downloads, failed or arrived; empty otherwise.
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // The failure as the manager gave it.
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY changed)
    // What the try-a-dictation step says about the engine its dictation runs on.
    Q_PROPERTY(QString engineNote READ engineNote NOTIFY changed)
public:
    struct Dependencies {
        OnDeviceSpeechModelManager& models;
        // Tells the user once that the model arrived (the application's panel notifications).
        std::function<void(QString title, QString message)> announce;
        LocalTranscriptionModelId model = LocalTranscriptionModelId::englishDefault;
    };

    explicit OnboardingModelOffer(Dependencies dependencies, QObject* parent = nullptr);

    QString phase() const;
    bool isShown() const;
    QString modelName() const;
    QString sizeText() const;
    static QString reason();
    double progress() const;
    QString statusText() const;
    QString failureMessage() const;
    QString engineNote() const;
    LocalTranscriptionModelId model() const { return m_deps.model; }

    // Starts the download (again, after a failure) unless the model is installed or downloading.
    Q_INVOKABLE void download();
    // Hides the offer; the user can still download the model in Settings, Advanced, On-Device Models.
    Q_INVOKABLE void notNow();

signals:
    void changed();

private:
    void follow();

    Dependencies m_deps;
    // The model was not installed when the first run began: only then is it offered and announced.
    bool m_offerable = false;
    bool m_declined = false;
    bool m_requested = false;
    bool m_announced = false;
};

} // namespace orvix
