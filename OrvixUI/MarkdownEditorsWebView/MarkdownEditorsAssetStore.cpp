/*
 * Serves the Markdown editor's web files from memory. A root folder is searched for among the
 * resource folders, its visible files are read into a table keyed by site path, and each request
 * is answered from that table. The shared functions at the end do the search and the loading once
 * per process, on first use, and keep the outcome even when nothing was found.
 */
#include "MarkdownEditorsWebView/MarkdownEditorsAssetStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(assetStoreLog, "MarkdownEditorsDebug")

bool assetPathHidden(const QString& relativePath)
{
    // One dotted part hides the whole path: "fonts/.cache/a.woff" is hidden although its file name
    // is not.
    for (const QString& part : relativePath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part.startsWith(QLatin1Char('.')))
            return true;
    }
    return false;
}

} // namespace

QByteArray markdownEditorsMimeType(const QString& path)
{
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("html"), "text/html"},
        {QStringLiteral("js"), "application/javascript"},
        {QStringLiteral("css"), "text/css"},
        {QStringLiteral("svg"), "image/svg+xml"},
        {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},
        {QStringLiteral("ttf"), "font/ttf"},
        {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},
        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},
        {QStringLiteral("json"), "application/json"},
        {QStringLiteral("map"), "application/json"},
    };
    // suffix() takes what follows the last dot, so "app.min.js" is looked up as "js" and
    // "LOGO.PNG" as "png". Unlisted and missing suffixes get the generic binary type.
    return types.value(QFileInfo(path).suffix().toLower(), "application/octet-stream");
}

std::optional<MarkdownEditorsAssetRoot> resolveMarkdownEditorsAssetRoot(const QStringList& resourceFolders)
{
    // Folder order decides before folder name: a "dist" in the first folder wins over a
    // "MarkdownEditorsDist" in the second.
    for (const QString& folder : resourceFolders) {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        for (const QString& name : {QStringLiteral("MarkdownEditorsDist"), QStringLiteral("dist")}) {
            if (QFileInfo::exists(dir.filePath(name + QStringLiteral("/index.html"))))
                return MarkdownEditorsAssetRoot{dir.filePath(name), std::nullopt};
        }
        // Reached when neither subfolder has an index page; the resource folder itself then serves
        // as the root.
        if (QFileInfo::exists(dir.filePath(QStringLiteral("index.html"))))
            return MarkdownEditorsAssetRoot{dir.path(), std::nullopt};
        for (const QFileInfo& page : dir.entryInfoList({QStringLiteral("*.html")}, QDir::Files, QDir::Name)) {
            if (page.fileName() == QLatin1String("index.html")
                && page.absoluteFilePath().contains(QLatin1String("/dist/")))
                return MarkdownEditorsAssetRoot{page.absolutePath(), std::nullopt};
        }
    }
    return std::nullopt;
}

QStringList markdownEditorsResourceFolders()
{
    // Files compiled into the program come before those installed beside it. applicationDirPath
    // needs the application object, so the shared root must first be asked for after that object
    // exists.
    return {QStringLiteral(":/OrvixUI/resources"),
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/orvix")};
}

std::optional<MarkdownEditorsAssetStore> MarkdownEditorsAssetStore::load(
    const std::optional<MarkdownEditorsAssetRoot>& root)
{
    if (!root || !QDir(root->basePath).exists())
        return std::nullopt;
    const QDir base(root->basePath);
    MarkdownEditorsAssetStore store;
    // Without QDir::Hidden neither hidden files nor hidden folders are visited; the check below holds either way.
    QDirIterator entries(root->basePath, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        const QFileInfo info = entries.fileInfo();
        if (!info.isFile())
            continue;
        // The hidden check gets the path below the root, so a dotted folder above the root does
        // not hide everything.
        const QString relative = base.relativeFilePath(path);
        if (assetPathHidden(relative))
            continue;
        // Keys take the form of a URL path: "js/app.js" under the root becomes "/js/app.js". The
        // allowed prefixes are compared with this form, so they need the leading slash too.
        const QString sitePath = relative.startsWith(QLatin1Char('/')) ? relative : QLatin1Char('/') + relative;
        // No list admits every file, while an empty list admits none.
        if (root->allowedPrefixes) {
            bool allowed = false;
            for (const QString& prefix : *root->allowedPrefixes)
                allowed = allowed || sitePath.startsWith(prefix);
            if (!allowed)
                continue;
        }
        QFile file(path);
        // A file that cannot be opened is left out rather than failing the load; a request for it
        // is later answered as not found.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        store.assets.insert(sitePath, MarkdownEditorsAsset{file.readAll(), markdownEditorsMimeType(path)});
    }
    // Requests for "/" are answered with the index page, so a store without it is refused. This
    // also happens when the allowed prefixes exclude that page.
    if (!store.assets.contains(store.indexPath))
        return std::nullopt;
    return store;
}

MarkdownEditorsSchemeAnswer MarkdownEditorsAssetStore::answer(const QByteArray& method, const QUrl& url) const
{
    if (!url.isValid() || url.isEmpty())
        return {MarkdownEditorsSchemeAnswer::urlInvalid, {}, {}};
    // Answered before any lookup, so OPTIONS succeeds for unknown paths as well. Other methods are
    // not told apart below.
    if (method.toUpper() == "OPTIONS")
        return {MarkdownEditorsSchemeAnswer::served, "text/plain", {}};
    // path() leaves out the query, so "/app.js?v=2" finds "/app.js".
    QString path = url.path();
    if (path.isEmpty() || path == QLatin1String("/"))
        path = indexPath;
    auto found = assets.constFind(path);
    // path() has already decoded the URL once, so this second try covers double encoding:
    // "/a%2520b.js" arrives as "/a%20b.js" and is found as "/a b.js". The exact key goes first, so
    // a file whose name really contains "%20" stays reachable.
    if (found == assets.constEnd())
        found = assets.constFind(QUrl::fromPercentEncoding(path.toUtf8()));
    if (found == assets.constEnd()) {
        qCCritical(assetStoreLog, "Markdown editor asset not found: %s", qUtf8Printable(path));
        return {MarkdownEditorsSchemeAnswer::urlNotFound, {}, {}};
    }
    return {MarkdownEditorsSchemeAnswer::served, found->mimeType, found->data};
}

const std::optional<MarkdownEditorsAssetRoot>& sharedMarkdownEditorsAssetRoot()
{
    static const std::optional<MarkdownEditorsAssetRoot> root
        = resolveMarkdownEditorsAssetRoot(markdownEditorsResourceFolders());
    return root;
}

const std::optional<MarkdownEditorsAssetStore>& sharedMarkdownEditorsAssetStore()
{
    // The first call reads the files from disk and later calls reuse them, so changes on disk show
    // after a restart.
    static const std::optional<MarkdownEditorsAssetStore> store
        = MarkdownEditorsAssetStore::load(sharedMarkdownEditorsAssetRoot());
    return store;
}

MarkdownEditorsSchemeAnswer answerFromSharedMarkdownEditorsAssets(const QByteArray& method, const QUrl& url)
{
    const std::optional<MarkdownEditorsAssetStore>& store = sharedMarkdownEditorsAssetStore();
    // Without a store each request gets not found, even OPTIONS or an invalid URL, because the
    // checks in answer are not reached.
    if (!store)
        return {MarkdownEditorsSchemeAnswer::urlNotFound, {}, {}};
    return store->answer(method, url);
}

} // namespace orvix
