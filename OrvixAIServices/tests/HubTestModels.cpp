#include "HubTestModels.h"

#include "AwaitWithin.h"
#include "local/HuggingFaceFileDownloader.h"
#include "local/LocalEmbeddingModelManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>
#include <stdexcept>

#ifndef ORVIX_TEST_MODEL_CACHE
#error "ORVIX_TEST_MODEL_CACHE names the folder where tests keep the hub's models"
#endif

namespace orvix::test {

namespace {

struct HubListedFile {
    qint64 size = -1;
    QString gitBlobId;
    QString sha256; // LFS files only
};

[[noreturn]] void failHubModel(const QString& repo, const QString& reason)
{
    throw std::runtime_error(QStringLiteral("The test needs %1 from the Hugging Face hub (%2), downloaded once into "
                                            "%3: %4")
                                 .arg(repo, LocalEmbeddingModelManager::defaultHubBase().toString(),
                                     QStringLiteral(ORVIX_TEST_MODEL_CACHE), reason)
                                 .toStdString());
}

QUrl hubUrl(const QString& path)
{
    QUrl url = LocalEmbeddingModelManager::defaultHubBase();
    url.setPath(path, QUrl::TolerantMode);
    return url;
}

// The files of one folder of the repository as the hub's tree listing gives them.
QHash<QString, HubListedFile> hubListing(QNetworkAccessManager& session, const QString& repo, const QString& folder)
{
    QString path = QStringLiteral("/api/models/%1/tree/main").arg(repo);
    if (!folder.isEmpty())
        path += u'/' + folder;
    QNetworkRequest request(hubUrl(path));
    request.setTransferTimeout(int(std::chrono::milliseconds(std::chrono::minutes(2)).count()));
    QNetworkReply* reply = session.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200)
        failHubModel(repo, QStringLiteral("its file listing answered %1 (%2)").arg(status).arg(reply->errorString()));
    QHash<QString, HubListedFile> files;
    for (const QJsonValue& value : QJsonDocument::fromJson(reply->readAll()).array()) {
        const QJsonObject entry = value.toObject();
        if (entry.value("type").toString() != u"file")
            continue;
        HubListedFile file;
        file.size = entry.value("size").toInteger(-1);
        file.gitBlobId = entry.value("oid").toString();
        file.sha256 = entry.value("lfs").toObject().value("oid").toString();
        files.insert(entry.value("path").toString(), file);
    }
    return files;
}

QString gitBlobIdOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData("blob " + QByteArray::number(file.size()) + '\0');
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString hubTestModelFolder(const QString& repo, const QStringList& files)
{
    const QDir folder(QDir(QStringLiteral(ORVIX_TEST_MODEL_CACHE)).filePath(repo));
    const auto missing = [&] {
        QStringList absent;
        // The downloader puts only complete, checked files at their final names.
        for (const QString& file : files) {
            if (!QFileInfo::exists(folder.filePath(file)))
                absent.append(file);
        }
        return absent;
    };
    if (missing().isEmpty())
        return folder.path();

    if (!QDir().mkpath(folder.path()))
        failHubModel(repo, QStringLiteral("the folder %1 cannot be made").arg(folder.path()));
    // Test processes run side by side: one downloads, the others wait and then find the files.
    QLockFile lock(folder.filePath(QStringLiteral(".download.lock")));
    lock.setStaleLockTime(std::chrono::minutes(30));
    if (!lock.tryLock(std::chrono::minutes(20)))
        failHubModel(repo, QStringLiteral("another test process holds its download lock"));
    const QStringList absent = missing();
    if (absent.isEmpty())
        return folder.path();

    QNetworkAccessManager session;
    QHash<QString, QHash<QString, HubListedFile>> listings;
    HuggingFaceFileDownloader downloader(session, {.requireHttps = true, .transferTimeout = std::chrono::minutes(2)});
    for (const QString& file : absent) {
        const QString subfolder = QFileInfo(file).path() == u"." ? QString() : QFileInfo(file).path();
        if (!listings.contains(subfolder))
            listings.insert(subfolder, hubListing(session, repo, subfolder));
        const auto listed = listings[subfolder].constFind(file);
        if (listed == listings[subfolder].constEnd())
            failHubModel(repo, QStringLiteral("the hub lists no file %1").arg(file));
        LocalEmbeddingArtifactPin pin{std::nullopt, listed->size};
        if (!listed->sha256.isEmpty())
            pin.sha256 = listed->sha256;
        const QString target = folder.filePath(file);
        try {
            awaitWithin(
                downloader.download(hubUrl(QStringLiteral("/%1/resolve/main/%2").arg(repo, file)), target, pin, {}),
                std::chrono::minutes(20));
        } catch (const Error& error) {
            failHubModel(repo, error.errorDescription());
        } catch (const std::exception& error) {
            failHubModel(repo, QString::fromUtf8(error.what()));
        }
        if (listed->sha256.isEmpty() && gitBlobIdOf(target) != listed->gitBlobId) {
            QFile::remove(target);
            failHubModel(repo, QStringLiteral("%1 does not match the git blob id the hub lists").arg(file));
        }
    }
    return folder.path();
}

} // namespace orvix::test
