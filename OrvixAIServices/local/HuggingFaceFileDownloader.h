#pragma once

#include "Cancellation.h"
#include "Error.h"
#include "providers/LocalEmbeddingModelRegistry.h"

#include <qcoro/qcorotask.h>

#include <QNetworkAccessManager>
#include <QString>
#include <QThreadPool>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace orvix {

// A file download that failed, with a text that names no address.
class LocalEmbeddingDownloadError : public Error {
public:
    explicit LocalEmbeddingDownloadError(QString message, int httpStatus = 0)
        : httpStatus(httpStatus)
        , m_message(std::move(message))
    {
    }
    QString errorDescription() const override { return m_message; }
    // The server's refusal, when it answered with one; 0 otherwise.
    int httpStatus = 0;
    // The server says it has no such file for us (it does not serve the model): trying again will not help.
    bool isRefusal() const { return httpStatus == 401 || httpStatus == 403 || httpStatus == 404; }

private:
    QString m_message;
};

// Fetches one model file into place.
class LocalEmbeddingModelDownloading {
public:
    // The fraction done, from 0 to 1.
    using Progress = std::function<void(double)>;
    virtual ~LocalEmbeddingModelDownloading() = default;
    virtual QCoro::Task<void> download(
        QUrl remoteURL, QString localPath, LocalEmbeddingArtifactPin pin, Progress progress)
        = 0;
};

// Downloads model files over HTTPS into "<name>.part", resumes an interrupted transfer with Range and
// If-Range, checks the length and any pinned digest, flushes the file to disk and only then renames it
// into place: a file at its final path is always a complete, checked one. Redirects stay on HTTPS.
class HuggingFaceFileDownloader : public LocalEmbeddingModelDownloading {
public:
    struct Options {
        // Plain HTTP only for loopback tests.
        bool requireHttps = true;
        // Longest time without a byte arriving.
        std::chrono::milliseconds transferTimeout = std::chrono::seconds(60);
        // Where a finished file's digest is checked, away from the thread that downloads; the global pool
        // when none.
        QThreadPool* checkPool = nullptr;
    };
    static constexpr qint64 progressStepBytes = 64 * 1024;

    HuggingFaceFileDownloader(QNetworkAccessManager& session, Options options);

    QCoro::Task<void> download(
        QUrl remoteURL, QString localPath, LocalEmbeddingArtifactPin pin, Progress progress) override;
    // The same, ended by the token: the transfer is dropped (what arrived stays in the ".part" file for a
    // later resume) and CancellationError thrown. The token is looked at while the transfer runs, so that it
    // may be cancelled from any thread.
    QCoro::Task<void> download(QUrl remoteURL, QString localPath, LocalEmbeddingArtifactPin pin, Progress progress,
        CancellationToken cancellation);

    // What the user reads when a proxy or a network login page answered in place of the file.
    static QString webPageAnswerDescription();
    // How often a running transfer looks at its cancellation token.
    static constexpr std::chrono::milliseconds cancellationPollInterval{50};

    // Most redirects one download follows; the hub's take one or two (to its file store, or from a renamed
    // repository). A longer chain, or one that comes back to an address already asked, ends the download.
    static constexpr int maximumRedirects = 10;
    // Whether a redirect may be followed: never to another scheme, and only to HTTPS when it is required.
    static bool isAcceptableRedirect(const QUrl& from, const QUrl& to, bool requireHttps);
    // The file's SHA-256 in lower-case hex, as pins give it; empty when it cannot be read.
    static QString sha256Of(const QString& path);

private:
    QNetworkAccessManager& m_session;
    Options m_options;
};

} // namespace orvix
