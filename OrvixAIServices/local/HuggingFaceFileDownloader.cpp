#include "HuggingFaceFileDownloader.h"
#include "BackgroundProxyLookup.h"
#include "common/BackgroundWork.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace orvix {

namespace embeddingdownload {

// One transfer into its ".part" file: opened at the first bytes of a 2xx answer, appended to when the
// server resumed where the file ends, started over when it sent the whole file.
struct Transfer {
    QFile part;
    QString validatorPath;
    qint64 resumeFrom = 0;
    LocalEmbeddingModelDownloading::Progress progress;
    bool opened = false;
    bool failedWrite = false;
    // A 206 whose range neither continues the partial file nor starts the file: it fits nowhere.
    bool unusableRange = false;
    // A web page came in place of the file: a proxy's or a captive portal's answer.
    bool webPage = false;
    bool cancelled = false;
    int status = 0;
    qint64 total = -1;
    // The pinned length, which gives progress to an answer that names none (a chunked one).
    qint64 pinnedTotal = -1;
    qint64 written = 0;
    qint64 lastReported = 0;
    // This answer's body: the length its head announced (-1 when none) and what of it arrived.
    qint64 announced = -1;
    qint64 received = 0;

    bool open(QNetworkReply& reply);
    void drain(QNetworkReply& reply);
    // A file that failed its checks is of no use to a later resume. Whether it is gone: a download fetched again
    // in its place would otherwise find it and resume from it once more.
    bool discard()
    {
        part.close();
        QFile::remove(part.fileName());
        QFile::remove(validatorPath);
        return !QFileInfo::exists(part.fileName());
    }
};

} // namespace embeddingdownload

namespace {

QString artifactName(const QString& localPath)
{
    return QFileInfo(localPath).fileName();
}

// The total length a 206 answer gives in "bytes <start>-<end>/<total>", and its start.
bool parseContentRange(const QByteArray& header, qint64& start, qint64& total)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-(\\d+)/(\\d+|\\*)$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header).trimmed());
    if (!match.hasMatch())
        return false;
    start = match.captured(1).toLongLong();
    total = match.captured(3) == u"*" ? -1 : match.captured(3).toLongLong();
    return true;
}

// The whole length a 416 answer gives in "bytes */<total>"; -1 when it gives none.
qint64 unsatisfiedRangeTotal(const QByteArray& header)
{
    static const QRegularExpression pattern(QStringLiteral("^bytes \\*/(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header).trimmed());
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

// Where a redirect answer sends the request, resolved against the address asked; none for any other answer.
std::optional<QUrl> redirectTarget(const QNetworkReply& reply)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return std::nullopt;
    const QUrl location = reply.attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    if (!location.isValid() || location.isEmpty())
        return std::nullopt;
    return reply.url().resolved(location);
}

} // namespace

QString HuggingFaceFileDownloader::sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

namespace {

// The id git gives the file's content: SHA-1 over "blob <length>\0" and the bytes.
QString gitBlobSha1Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData("blob " + QByteArray::number(file.size()) + '\0');
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Whether the file matches the pin's digests, worked out on the pool.
QFuture<BackgroundOutcome<bool>> startDigestCheck(QString path, LocalEmbeddingArtifactPin pin, QThreadPool* pool)
{
    return startInBackground<bool>(
        [path, pin] {
            return (!pin.sha256 || HuggingFaceFileDownloader::sha256Of(path) == pin.sha256->toLower())
                && (!pin.gitBlobSha1 || gitBlobSha1Of(path) == pin.gitBlobSha1->toLower());
        },
        pool ? pool : QThreadPool::globalInstance());
}

bool looksLikeWebPage(const QByteArray& start)
{
    const QByteArray head = start.left(512).trimmed().toLower();
    return head.startsWith("<!doctype html") || head.startsWith("<html");
}

} // namespace

bool embeddingdownload::Transfer::open(QNetworkReply& reply)
{
    status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status < 200 || status > 299)
        return false;
    // No model file is a web page; a proxy's or a network login page's answer must not be taken for one.
    if (reply.header(QNetworkRequest::ContentTypeHeader)
            .toString()
            .trimmed()
            .startsWith(u"text/html", Qt::CaseInsensitive)) {
        webPage = true;
        reply.abort();
        return false;
    }
    qint64 start = 0;
    qint64 rangeTotal = -1;
    // Written anywhere else, such a part would be installed as the whole file.
    if (status == 206
        && (!parseContentRange(reply.rawHeader("Content-Range"), start, rangeTotal)
            || (start != resumeFrom && start != 0))) {
        unusableRange = true;
        reply.abort();
        return false;
    }
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    announced = length.isValid() ? length.toLongLong() : -1;
    const bool resumed = status == 206 && resumeFrom > 0 && start == resumeFrom;
    if (resumed) {
        total = rangeTotal;
        written = resumeFrom;
        if (!part.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
    } else {
        // The server sent the file from its start (it ignored the range, or the file changed): start over. A part
        // from the start counts against the whole file's length, so a first part alone is never taken for it.
        total = status == 206 ? rangeTotal : announced;
        written = 0;
        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray validator = reply.rawHeader("ETag");
        if (validator.isEmpty())
            validator = reply.rawHeader("Last-Modified");
        QFile saved(validatorPath);
        if (saved.open(QIODevice::WriteOnly | QIODevice::Truncate))
            saved.write(validator);
    }
    if (total < 0)
        total = pinnedTotal;
    opened = true;
    return true;
}

void embeddingdownload::Transfer::drain(QNetworkReply& reply)
{
    if (!opened && !open(reply)) {
        // Not the file (a redirect, a refusal): its body is read away, so that the reply's bounded buffer never
        // holds it up before its end.
        if (reply.isReadable())
            reply.readAll();
        return;
    }
    const QByteArray chunk = reply.readAll();
    if (chunk.isEmpty())
        return;
    // A portal that labels its page as something else still starts it as one.
    if (written == 0 && looksLikeWebPage(chunk)) {
        webPage = true;
        reply.abort();
        return;
    }
    if (part.write(chunk) != chunk.size()) {
        failedWrite = true;
        reply.abort();
        return;
    }
    written += chunk.size();
    received += chunk.size();
    // Progress in steps, not per chunk: the reports are cheap however the bytes arrive.
    if (total > 0 && written - lastReported >= HuggingFaceFileDownloader::progressStepBytes && progress) {
        lastReported = written;
        progress(std::clamp(double(written) / double(total), 0.0, 1.0));
    }
}

HuggingFaceFileDownloader::HuggingFaceFileDownloader(QNetworkAccessManager& session, Options options)
    : m_session(session)
    , m_options(options)
{
}

bool HuggingFaceFileDownloader::isAcceptableRedirect(const QUrl& from, const QUrl& to, bool requireHttps)
{
    if (to.scheme() != from.scheme())
        return false;
    return !requireHttps || to.scheme() == u"https";
}

QString HuggingFaceFileDownloader::webPageAnswerDescription()
{
    return QStringLiteral("The download server answered with a web page instead of the model file. A proxy or "
                          "network login page may be in the way.");
}

QCoro::Task<void> HuggingFaceFileDownloader::download(
    QUrl remoteURL, QString localPath, LocalEmbeddingArtifactPin pin, Progress progress)
{
    return download(
        std::move(remoteURL), std::move(localPath), std::move(pin), std::move(progress), CancellationToken::none());
}

QCoro::Task<void> HuggingFaceFileDownloader::download(
    QUrl remoteURL, QString localPath, LocalEmbeddingArtifactPin pin, Progress progress, CancellationToken cancellation)
{
    cancellation.checkCancellation();
    const QString name = artifactName(localPath);
    if (m_options.requireHttps && remoteURL.scheme() != u"https")
        throw LocalEmbeddingDownloadError(QStringLiteral("Refused to download %1 without HTTPS.").arg(name));
    if (!QDir().mkpath(QFileInfo(localPath).absolutePath()))
        throw LocalEmbeddingDownloadError(QStringLiteral("Could not create the folder for %1.").arg(name));

    const QString partPath = localPath + QStringLiteral(".part");
    const QString validatorPath = partPath + QStringLiteral(".validator");
    const qint64 resumeFrom = QFileInfo::exists(partPath) ? QFileInfo(partPath).size() : 0;
    QByteArray validator;
    if (resumeFrom > 0) {
        QFile saved(validatorPath);
        if (saved.open(QIODevice::ReadOnly))
            validator = saved.readAll().trimmed();
    }

    // Redirects are followed here, one request per address, rather than by Qt's client: its own limit ends a
    // long chain with an error that names only the last status, and it counts in its network thread while our
    // checks ran on the reply's, so neither a loop nor a limit could be named reliably. Each hop is a finished
    // reply of its own, so the count below is exact.
    QUrl url = remoteURL;
    QList<QUrl> visited{remoteURL};
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(nullptr, [](QNetworkReply* r) {
        if (r)
            r->deleteLater();
    });
    std::shared_ptr<embeddingdownload::Transfer> transfer;
    while (true) {
        QNetworkRequest request(url);
        request.setTransferTimeout(int(m_options.transferTimeout.count()));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (resumeFrom > 0) {
            request.setRawHeader("Range", "bytes=" + QByteArray::number(resumeFrom) + "-");
            // Without a validator the server cannot tell a changed file; the length and digest checks still do.
            if (!validator.isEmpty())
                request.setRawHeader("If-Range", validator);
        }

        QCoro::Task<void> proxies = prepareProxiesFor(m_session, url);
        co_await std::move(proxies);
        cancellation.checkCancellation();
        reply.reset(m_session.get(request));
        // What arrives is written as it comes; the reply keeps at most this much in memory.
        reply->setReadBufferSize(16 * progressStepBytes);
        // Shared with the reply's handlers, which may outlive this frame until the reply is deleted.
        transfer = std::make_shared<embeddingdownload::Transfer>();
        transfer->part.setFileName(partPath);
        transfer->validatorPath = validatorPath;
        transfer->resumeFrom = resumeFrom;
        transfer->pinnedTotal = pin.size.value_or(-1);
        transfer->progress = progress;
        QNetworkReply* raw = reply.get();
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, transfer] { transfer->drain(*raw); });
        // Looked at from the reply's own thread, whichever thread cancels: the reply is never touched from another.
        auto* poll = new QTimer(raw);
        poll->setInterval(cancellationPollInterval);
        QObject::connect(poll, &QTimer::timeout, raw, [raw, transfer, cancellation] {
            if (cancellation.isCancelled() && !raw->isFinished()) {
                transfer->cancelled = true;
                raw->abort();
            }
        });
        poll->start();

        if (!reply->isFinished()) {
            auto finished = qCoro(raw, &QNetworkReply::finished);
            co_await std::move(finished);
        }
        if (!transfer->failedWrite && raw->error() == QNetworkReply::NoError)
            transfer->drain(*raw);
        if (transfer->part.isOpen())
            transfer->part.flush();
        if (transfer->cancelled || cancellation.isCancelled())
            throw CancellationError();
        const std::optional<QUrl> target = redirectTarget(*raw);
        if (!target)
            break;
        if (!isAcceptableRedirect(url, *target, m_options.requireHttps))
            throw LocalEmbeddingDownloadError(QStringLiteral("Refused a redirect of %1 away from HTTPS.").arg(name));
        if (visited.contains(*target))
            throw LocalEmbeddingDownloadError(
                QStringLiteral("The model server's redirects for %1 go round in a loop.").arg(name));
        if (visited.size() > maximumRedirects)
            throw LocalEmbeddingDownloadError(
                QStringLiteral("The model server redirected the request for %1 more than %2 times.")
                    .arg(name)
                    .arg(maximumRedirects));
        visited.append(*target);
        url = *target;
    }
    embeddingdownload::Transfer& t = *transfer;
    if (t.webPage) {
        t.discard();
        throw LocalEmbeddingDownloadError(webPageAnswerDescription());
    }
    if (t.unusableRange) {
        // The partial file cannot be continued from this server's answer: fetch the whole file once more.
        if (t.discard() && resumeFrom > 0) {
            QCoro::Task<void> again = download(remoteURL, localPath, pin, t.progress, cancellation);
            co_await std::move(again);
            co_return;
        }
        throw LocalEmbeddingDownloadError(
            QStringLiteral("The model server sent a part of %1 that does not fit the file.").arg(name));
    }
    if (t.failedWrite)
        throw LocalEmbeddingDownloadError(QStringLiteral("Could not write %1 to disk.").arg(name));
    const int status = t.status != 0 ? t.status : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A range past the end of the file: the partial file is the whole of it when it has the length the server (or
    // the pin) gives, which a transfer cancelled while its file was checked leaves behind; it is then checked as a
    // fresh download is. Any other part is of no use, and the whole file is fetched again.
    bool complete = false;
    if (status == 416 && resumeFrom > 0) {
        const qint64 whole = unsatisfiedRangeTotal(reply->rawHeader("Content-Range"));
        // The file's length as the server gives it, else as pinned.
        const qint64 length = whole >= 0 ? whole : pin.size.value_or(-1);
        complete = length == resumeFrom && pin.size.value_or(length) == length;
        if (!complete) {
            if (!t.discard())
                throw LocalEmbeddingDownloadError(QStringLiteral("Could not write %1 to disk.").arg(name));
            QCoro::Task<void> again = download(remoteURL, localPath, pin, t.progress, cancellation);
            co_await std::move(again);
            co_return;
        }
        if (!t.part.open(QIODevice::WriteOnly | QIODevice::Append))
            throw LocalEmbeddingDownloadError(QStringLiteral("Could not write %1 to disk.").arg(name));
        t.written = resumeFrom;
        t.total = resumeFrom;
    }
    if (!complete && status != 0 && (status < 200 || status > 299))
        throw LocalEmbeddingDownloadError(
            QStringLiteral("The model server answered the request for %1 with status %2.").arg(name).arg(status),
            status);
    // What arrived stays in the ".part" file for the next attempt to resume. Qt's client can end an answer without
    // an error although its connection closed before the body its head announced was complete (seen under load,
    // after it had sent the request again by itself): that answer was interrupted too, not a wrong file.
    if (!complete
        && (reply->error() != QNetworkReply::NoError || !t.opened || (t.announced >= 0 && t.received < t.announced)))
        throw LocalEmbeddingDownloadError(QStringLiteral("The download of %1 was interrupted.").arg(name));

    const qint64 expectedSize = pin.size.value_or(t.total);
    if (expectedSize >= 0 && t.written != expectedSize) {
        t.discard();
        throw LocalEmbeddingDownloadError(QStringLiteral("The download of %1 has the wrong length.").arg(name));
    }
    if (pin.sha256 || pin.gitBlobSha1) {
        // Reading the whole file for its digest (92 MB for the search model's weights) would hold this thread
        // for a second or more.
        QCoro::Task<bool> checking = awaitInBackground(startDigestCheck(partPath, pin, m_options.checkPool));
        const bool matches = co_await std::move(checking);
        cancellation.checkCancellation();
        if (!matches) {
            const bool discarded = t.discard();
            // Joined from what an earlier transfer left, the part may be where the bytes went wrong: the whole
            // file once more decides.
            if (resumeFrom > 0 && discarded) {
                QCoro::Task<void> again = download(remoteURL, localPath, pin, t.progress, cancellation);
                co_await std::move(again);
                co_return;
            }
            throw LocalEmbeddingDownloadError(
                QStringLiteral("The download of %1 does not match its checksum.").arg(name));
        }
    }
    // On disk before it takes the final name, so that a crash never leaves a half file there.
    const bool synced = ::fsync(t.part.handle()) == 0;
    t.part.close();
    // The flush of a large file takes a while: a cancel meanwhile still finds the file short of its name.
    cancellation.checkCancellation();
    if (!synced || std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(localPath).constData()) != 0)
        throw LocalEmbeddingDownloadError(QStringLiteral("Could not put %1 in place.").arg(name));
    QFile::remove(validatorPath);
    if (t.progress)
        t.progress(1.0);
}

} // namespace orvix
