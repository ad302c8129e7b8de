#pragma once

#include "intake/LinkSummaryRun.h"

#include <QCoroTask>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// The "Summarize a Link" sheet: the link field and its checks, a feed's episodes to choose from, the stage of the
// run in a status line, and the failure alert. A finished run closes the sheet and leaves its result panel;
// Cancel closes it at once and the run, cancelled, publishes nothing. Opened by the application state's
// summarize request, with the request's link. Main thread only.
class URLSummarizationSheetModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the library's screens")
    Q_PROPERTY(bool isPresented READ isPresented NOTIFY isPresentedChanged)
    // Whether the sheet or its failure alert was asked for since the application started: the screens that hold
    // the sheet make it only from then on.
    Q_PROPERTY(bool wasAskedFor READ wasAskedFor NOTIFY wasAskedForChanged)
    Q_PROPERTY(QString urlText READ urlText WRITE setUrlText NOTIFY urlTextChanged)
    Q_PROPERTY(QString validationMessage READ validationMessage NOTIFY urlTextChanged)
    Q_PROPERTY(bool canSummarize READ canSummarize NOTIFY stateChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY stateChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY stateChanged)
    Q_PROPERTY(QVariantList episodes READ episodes NOTIFY episodesChanged)
    Q_PROPERTY(QString selectedEpisodeId READ selectedEpisodeId NOTIFY episodesChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY stateChanged)
    Q_PROPERTY(bool showErrorAlert READ showErrorAlert NOTIFY stateChanged)
public:
    struct Dependencies {
        LinkSummaryServices& services;
        // Installs the tools link summaries need, ahead of the first run.
        std::function<QCoro::Task<void>()> prewarm = {};
    };

    explicit URLSummarizationSheetModel(Dependencies dependencies, QObject* parent = nullptr);
    ~URLSummarizationSheetModel() override;

    bool isPresented() const { return m_isPresented; }
    bool wasAskedFor() const { return m_wasAskedFor; }
    QString urlText() const { return m_urlText; }
    void setUrlText(const QString& text);
    QString validationMessage() const;
    bool canSummarize() const;
    bool isProcessing() const { return m_isProcessing; }
    QString statusMessage() const { return m_statusMessage; }
    QVariantList episodes() const;
    QString selectedEpisodeId() const { return m_selectedEpisodeId ? m_selectedEpisodeId->toString() : QString(); }
    QString errorMessage() const { return m_errorMessage; }
    bool showErrorAlert() const { return m_showErrorAlert; }
    const QList<PodcastEpisode>& episodeList() const { return m_episodes; }
    LinkSummaryRun* run() const { return m_run.get(); }

    // Shows the sheet with the link of the request, if any, in its field.
    void present(const std::optional<QString>& initialURL);
    // Raises the application's summarize request without a link (Home's Summarize card); the sheet serves it.
    Q_INVOKABLE void requestSummary();
    Q_INVOKABLE void summarize();
    Q_INVOKABLE void cancel();
    Q_INVOKABLE void selectEpisode(const QString& id);
    Q_INVOKABLE void dismissError();

signals:
    void isPresentedChanged();
    void wasAskedForChanged();
    void urlTextChanged();
    void stateChanged();
    void episodesChanged();

private:
    void startPrewarmIfNeeded();
    QCoro::Task<void> prewarm();
    void startRun(const QUrl& url);
    void presentError(const QString& message);
    void applyFeed(const PodcastFeed& feed, bool awaitingChoice);
    void close();
    void noteAskedFor();
    void setStatus(const std::optional<QString>& status);

    Dependencies m_deps;
    bool m_isPresented = false;
    bool m_wasAskedFor = false;
    QString m_urlText;
    QList<PodcastEpisode> m_episodes;
    std::optional<QUuid> m_selectedEpisodeId;
    std::optional<QString> m_podcastFeedTitle;
    bool m_isProcessing = false;
    QString m_statusMessage;
    QString m_errorMessage;
    bool m_showErrorAlert = false;
    std::shared_ptr<LinkSummaryRun> m_run;
    bool m_prewarming = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace orvix
