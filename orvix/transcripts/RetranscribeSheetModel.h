#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace orvix {

class AudioRecording;
class Retranscriber;
class Transcript;
class TranscriptionMode;
namespace store {
class ModelContext;
}

// One retranscribe sheet: the user's modes (every kind but summarizer, by name), the one chosen, and the
// retranscription it starts. The sheet's own state lives here; the work goes on when the sheet closes, and its
// end still saves, runs the completion command and shows the new transcript.
class RetranscribeSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by App.retranscription")
    Q_PROPERTY(QVariantList modes READ modes NOTIFY modesChanged)
    Q_PROPERTY(QString selectedModeId READ selectedModeId NOTIFY selectionChanged)
    Q_PROPERTY(bool hasRecording READ hasRecording NOTIFY modesChanged)
    Q_PROPERTY(bool isAudioMissing READ isAudioMissing NOTIFY modesChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY stateChanged)
    Q_PROPERTY(bool canRetranscribe READ canRetranscribe NOTIFY stateChanged)
    Q_PROPERTY(bool showError READ showError NOTIFY stateChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
public:
    RetranscribeSheetModel(store::ModelContext& context, Retranscriber& retranscriber, QObject* parent = nullptr);

    // The transcript's recording, the modes afresh and the first choice: the transcript's own mode unless it is
    // a summarizer, else the first mode. Run each time the sheet is shown; it replaces an earlier choice.
    Q_INVOKABLE void load(const QString& transcriptId);
    Q_INVOKABLE void select(const QString& modeId);
    Q_INVOKABLE void retranscribe();
    // The alert's "OK".
    Q_INVOKABLE void acknowledgeError();

    QVariantList modes() const;
    QString selectedModeId() const;
    bool hasRecording() const { return m_recording != nullptr; }
    bool isAudioMissing() const;
    bool isProcessing() const { return m_isProcessing; }
    bool canRetranscribe() const;
    bool showError() const { return m_showError; }
    QString errorMessage() const;

    static QString audioMissingText();
    static QString defaultErrorText();

signals:
    void modesChanged();
    void selectionChanged();
    void stateChanged();
    // The retranscription succeeded: the sheet closes.
    void finished();

private:
    QCoro::Task<void> run(std::shared_ptr<AudioRecording> recording, std::shared_ptr<TranscriptionMode> mode);
    void fail(const QString& message);

    store::ModelContext& m_context;
    Retranscriber& m_retranscriber;
    std::shared_ptr<AudioRecording> m_recording;
    QList<std::shared_ptr<TranscriptionMode>> m_modes;
    std::shared_ptr<TranscriptionMode> m_selected;
    bool m_isProcessing = false;
    bool m_showError = false;
    QString m_errorMessage;
};

// What QML asks for sheets: one model per sheet shown, and whether a transcript can be retranscribed at all.
class RetranscriptionLauncher : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
public:
    RetranscriptionLauncher(store::ModelContext& context, Retranscriber& retranscriber, QObject* parent = nullptr);

    // A new sheet's model, owned by the caller (QML's collector).
    Q_INVOKABLE orvix::RetranscribeSheetModel* makeSheet();
    // Only a transcript with a recording can be transcribed again.
    Q_INVOKABLE bool canRetranscribe(const QString& transcriptId) const;

private:
    store::ModelContext& m_context;
    Retranscriber& m_retranscriber;
};

} // namespace orvix
