#pragma once

#include "FileDialogs.h"
#include "transcripts/TranscriptExport.h"

#include <qcoro/qcorotask.h>

#include <QObject>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

namespace store {
class ModelContext;
}
class AIModel;
class DelayScheduler;
class Pasteboard;
class ToastManager;
class Transcript;
class TranscriptDateTexts;

// What a page's tools copy and export: the forms offered, their texts, the export menu's labels and the names
// proposed for the files. The transcript page's are these; the meeting page brings its own.
class TranscriptToolsDocument {
public:
    virtual ~TranscriptToolsDocument() = default;
    virtual QList<TranscriptCopyOption> copyOptions(const Transcript& transcript) const;
    virtual QList<TranscriptCopyOption> exportOptions(const Transcript& transcript) const;
    virtual QString exportLabel(TranscriptCopyOption option) const { return option.exportLabel(); }
    virtual QString exportSymbol(TranscriptCopyOption option) const { return option.symbol(); }
    virtual QString copyText(const Transcript& transcript, TranscriptCopyOption option) const;
    virtual QString exportText(
        const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts) const;
    virtual QString proposedFileName(
        const Transcript& transcript, TranscriptCopyOption option, const TranscriptDateTexts& texts) const;
};

// The tools of one transcript's page: the inspector's sections, the copy control and the export menu (text,
// subtitles, the recording's audio) and the debug sheet's data. The transcript page and the meeting page's
// transcript tab each hold one, set to their transcript by id.
//
// An export asks where to save, then writes the text whole or not at all; the save question has already
// asked the user about replacing a file there, so the audio copy replaces it too (through a temporary file
// renamed over it, so a failure leaves the old file whole).
class TranscriptToolsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the transcript page makes it")
    Q_PROPERTY(QString transcriptId READ transcriptIdText WRITE setTranscriptIdText NOTIFY changed)
    Q_PROPERTY(QVariantList copyOptions READ copyOptions NOTIFY changed)
    Q_PROPERTY(QVariantList exportOptions READ exportOptions NOTIFY changed)
    Q_PROPERTY(bool canExportAudio READ canExportAudio NOTIFY changed)
    Q_PROPERTY(bool showCopyConfirmation READ showCopyConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(bool showPromptCopyConfirmation READ showPromptCopyConfirmation NOTIFY confirmationChanged)
    Q_PROPERTY(QVariantMap inspector READ inspector NOTIFY changed)
    Q_PROPERTY(QVariantList debugSections READ debugSections NOTIFY changed)
public:
    static constexpr std::chrono::milliseconds confirmationDuration{1500};

    using SaveFileQuestion = std::function<QCoro::Task<std::optional<QString>>(FileDialogs::SaveFileRequest)>;
    struct Dependencies {
        store::ModelContext& context;
        Pasteboard& pasteboard;
        ToastManager& toasts;
        // The copy confirmations end through it.
        DelayScheduler& scheduler;
        // Where to save; none when the user cancelled.
        SaveFileQuestion saveFile;
        // The models the inspector names models by (the custom ones among them).
        std::function<QList<AIModel>()> models;
        // The process's when absent.
        const TranscriptDateTexts* dateTexts = nullptr;
        // The transcript page's texts when absent.
        std::shared_ptr<const TranscriptToolsDocument> document = nullptr;
    };

    explicit TranscriptToolsModel(Dependencies dependencies, QObject* parent = nullptr);
    ~TranscriptToolsModel() override;

    void setTranscript(const std::shared_ptr<Transcript>& transcript);
    std::shared_ptr<Transcript> transcript() const { return m_transcript; }
    QString transcriptIdText() const;
    void setTranscriptIdText(const QString& id);
    // The records changed elsewhere.
    Q_INVOKABLE void refresh();

    // value (the option's raw value), label, symbol.
    QVariantList copyOptions() const;
    QVariantList exportOptions() const;
    bool canExportAudio() const;
    bool showCopyConfirmation() const { return m_copyConfirmations > 0; }
    bool showPromptCopyConfirmation() const { return m_promptConfirmations > 0; }
    QVariantMap inspector() const;
    QVariantList debugSections() const;

    // What the page shows in the display mode.
    Q_INVOKABLE void copyDisplayMode(const QString& displayMode);
    Q_INVOKABLE void copyOption(const QString& option);
    Q_INVOKABLE void copyPrompt();
    // A text the page works out itself, copied with the same toast and confirmation.
    void copyPlainText(const QString& text);
    // Asks where to save, then writes; the menu's items start these and do not wait.
    Q_INVOKABLE void exportTranscript(const QString& option);
    Q_INVOKABLE void exportAudio();
    // The same, awaited: true once written, false when cancelled, refused or failed.
    QCoro::Task<bool> exportTranscriptTo(TranscriptCopyOption option);
    QCoro::Task<bool> exportAudioTo();

signals:
    void changed();
    void confirmationChanged();

private:
    const TranscriptDateTexts& dateTexts() const;
    const TranscriptToolsDocument& document() const;
    void flash(int& counter);

    Dependencies m_dependencies;
    std::shared_ptr<Transcript> m_transcript;
    // Each copy shows its confirmation for its own span; an earlier one's end does not cut a later one short.
    int m_copyConfirmations = 0;
    int m_promptConfirmations = 0;
};

} // namespace orvix
