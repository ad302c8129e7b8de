#include "HubTestModels.h"

#include "AwaitWithin.h"
#include "HttpRequest.h"
#include "local/HuggingFaceFileDownloader.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

#include <chrono>
#include <stdexcept>

namespace orvix::test {

namespace {

const QString hubTestAddress = QStringLiteral("https://huggingface.co");

std::runtime_error hubTestFailure(const QString& repo, const QString& reason)
{
    return std::runtime_error(QStringLiteral("The test model %1 could not be fetched from the Hugging Face hub: %2")
                                  .arg(repo, reason)
                                  .toStdString());
}

} // namespace

QString hubTestModelFolder(const QString& repo, const QStringList& files)
{
    const QString folder = QDir(QStringLiteral(ORVIX_TEST_MODEL_CACHE)).filePath(repo);
    QNetworkAccessManager session;
    QNetworkRequest listing(QUrl(hubTestAddress + QStringLiteral("/api/models/%1/tree/main").arg(repo)));
    HttpResponse answer;
    try {
        answer = awaitWithin(sendHttpRequest(session, listing, "GET", {}, {.timeout = std::chrono::seconds(60)}),
            std::chrono::seconds(90));
    } catch (const std::exception& error) {
        throw hubTestFailure(repo, QString::fromUtf8(error.what()));
    }
    if (answer.statusCode != 200)
        throw hubTestFailure(repo, QStringLiteral("its file listing answered %1").arg(answer.statusCode));
    QHash<QString, LocalEmbeddingArtifactPin> pins;
    for (const QJsonValue& entry : QJsonDocument::fromJson(answer.body).array()) {
        const QJsonObject file = entry.toObject();
        LocalEmbeddingArtifactPin pin;
        pin.size = file.value("size").toInteger(-1);
        // LFS files list their SHA-256; small ones only their git blob id, so only their length is pinned.
        const QString sha256 = file.value("lfs").toObject().value("oid").toString();
        if (!sha256.isEmpty())
            pin.sha256 = sha256;
        pins.insert(file.value("path").toString(), pin);
    }
    HuggingFaceFileDownloader downloader(session, {.transferTimeout = std::chrono::seconds(120)});
    for (const QString& name : files) {
        if (!pins.contains(name))
            throw hubTestFailure(repo, QStringLiteral("it has no file %1").arg(name));
        const LocalEmbeddingArtifactPin pin = pins.value(name);
        const QString path = QDir(folder).filePath(name);
        if (QFileInfo(path).size() == pin.size.value_or(-1))
            continue;
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QUrl address(hubTestAddress + QStringLiteral("/%1/resolve/main/%2").arg(repo, name));
        try {
            awaitWithin(downloader.download(address, path, pin, {}), std::chrono::minutes(20));
        } catch (const std::exception& error) {
            throw hubTestFailure(repo, QStringLiteral("%1: %2").arg(name, QString::fromUtf8(error.what())));
        }
    }
    return folder;
}

} // namespace orvix::test
