#pragma once

#include "MarkdownEditorsWebView/MarkdownEditorsEngineGlue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace orvix {

// The folder the editor page's files are read from.
struct MarkdownEditorsAssetRoot {
    QString basePath;
    // When given, only files whose site path starts with one of these are read.
    std::optional<QStringList> allowedPrefixes;
    bool operator==(const MarkdownEditorsAssetRoot&) const = default;
};

struct MarkdownEditorsAsset {
    QByteArray data;
    QByteArray mimeType;
};

// The page's files in memory, by site path ("/" and the path below the root: "/index.html", "/assets/app.js").
struct MarkdownEditorsAssetStore {
    QHash<QString, MarkdownEditorsAsset> assets;
    QString indexPath = QStringLiteral("/index.html");

    // Every file below the root but hidden ones; none without a root or without an index page.
    static std::optional<MarkdownEditorsAssetStore> load(const std::optional<MarkdownEditorsAssetRoot>& root);
    // The answer to one request of the scheme: OPTIONS always succeeds empty, every other method is answered as
    // GET; "/" and an empty path are the index page; host and query are ignored; lookups are case-sensitive.
    MarkdownEditorsSchemeAnswer answer(const QByteArray& method, const QUrl& url) const;
};

// The first of the folders (in order) that holds the page: under it "MarkdownEditorsDist", then "dist"; else the
// folder itself with an index page; else a top-level page "index.html" whose path lies in a "dist" folder.
std::optional<MarkdownEditorsAssetRoot> resolveMarkdownEditorsAssetRoot(const QStringList& resourceFolders);
// The folders searched in the running program: the kit's resources, then share/orvix beside the program's folder.
QStringList markdownEditorsResourceFolders();

QByteArray markdownEditorsMimeType(const QString& path);

// The page's root and files, found and read once per process.
const std::optional<MarkdownEditorsAssetRoot>& sharedMarkdownEditorsAssetRoot();
const std::optional<MarkdownEditorsAssetStore>& sharedMarkdownEditorsAssetStore();
// Answers from the shared store (what the engine module's handler calls).
MarkdownEditorsSchemeAnswer answerFromSharedMarkdownEditorsAssets(const QByteArray& method, const QUrl& url);

} // namespace orvix
