/*
 * Checks how a folder of web files is read into memory and answered by URL, and which folder is
 * chosen for it. The store tests fill a real folder in a temporary directory, load a store from it
 * and compare its paths or its answers to method and URL pairs. The folder has to be filled before
 * the load, since answers come from the copy taken then. Two further tests cover the choice of the
 * root among several candidates and the page held in the program's own resources.
 */
#include "MarkdownEditorsWebView/MarkdownEditorsAssetStore.h"

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Makes the parent folders first, as QFile does not create them. WriteOnly truncates, so writing
// to an existing path replaces its content. ASSERT_TRUE returns from the function it stands in,
// which is why the helper returns void; a failure here does not by itself stop the calling test.
void writeAsset(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A page folder: the page, a script in a subfolder, an upper-case PNG, a text file, a name that needs escaping,
// and hidden entries.
struct AssetStoreFolder {
    test::TempDir dir;
    // Declared after dir because its initializer calls dir.filePath, and members are built in the
    // order of their declaration.
    QString root = dir.filePath(QStringLiteral("MarkdownEditorsDist"));

    AssetStoreFolder()
    {
        writeAsset(root + "/index.html", "<!DOCTYPE html><title>page</title>");
        writeAsset(root + "/assets/app.js", "console.log(1)");
        writeAsset(root + "/images/Logo.PNG", "png");
        writeAsset(root + "/notes.txt", "text");
        writeAsset(root + "/fonts/my font.woff2", "font");
        writeAsset(root + "/.DS_Store", "hidden");
        writeAsset(root + "/.cache/secret.js", "hidden");
    }

    // Loads with no prefix limit. If that fails, EXPECT_TRUE records it and value_or hands back an
    // empty store, so the caller goes on to its own checks instead of reading an empty optional.
    MarkdownEditorsAssetStore store() const
    {
        const std::optional<MarkdownEditorsAssetStore> store
            = MarkdownEditorsAssetStore::load(MarkdownEditorsAssetRoot{root, std::nullopt});
        EXPECT_TRUE(store);
        return store.value_or(MarkdownEditorsAssetStore{});
    }
};

} // namespace

TEST(MarkdownEditorsAssetStoreTest, FilesAreServedBySitePathWithTheirTypes)
{
    AssetStoreFolder folder;
    const MarkdownEditorsAssetStore store = folder.store();
    // Sorted so that the container's own key order does not matter. The list is exact: both hidden
    // entries must be missing from it.
    QStringList paths = store.assets.keys();
    paths.sort();
    EXPECT_EQ(paths,
        (QStringList{"/assets/app.js", "/fonts/my font.woff2", "/images/Logo.PNG", "/index.html", "/notes.txt"}));

    // A row gives the whole expected answer; a URL that is not found brings an empty type and no
    // data. An empty path stands for /index.html. The type follows the extension whatever its
    // case, .PNG giving image/png, while the path is compared with case, so /Index.html finds
    // nothing.
    const struct {
        const char* url;
        MarkdownEditorsSchemeAnswer::Outcome outcome;
        QByteArray mimeType;
        QByteArray data;
    } requests[] = {
        {"orvix-notes://local/", MarkdownEditorsSchemeAnswer::served, "text/html",
            "<!DOCTYPE html><title>page</title>"},
        {"orvix-notes://local", MarkdownEditorsSchemeAnswer::served, "text/html", "<!DOCTYPE html><title>page</title>"},
        {"orvix-notes://local/index.html?ts=1734567890123", MarkdownEditorsSchemeAnswer::served, "text/html",
            "<!DOCTYPE html><title>page</title>"},
        // Host and query are not looked at.
        {"orvix-notes://elsewhere/assets/app.js?x=1", MarkdownEditorsSchemeAnswer::served, "application/javascript",
            "console.log(1)"},
        {"orvix-notes://local/images/Logo.PNG", MarkdownEditorsSchemeAnswer::served, "image/png", "png"},
        {"orvix-notes://local/notes.txt", MarkdownEditorsSchemeAnswer::served, "application/octet-stream", "text"},
        {"orvix-notes://local/fonts/my%20font.woff2", MarkdownEditorsSchemeAnswer::served, "font/woff2", "font"},
        // Escaped twice: decoded once more.
        {"orvix-notes://local/fonts/my%2520font.woff2", MarkdownEditorsSchemeAnswer::served, "font/woff2", "font"},
        {"orvix-notes://local/Index.html", MarkdownEditorsSchemeAnswer::urlNotFound, {}, {}},
        {"orvix-notes://local/.DS_Store", MarkdownEditorsSchemeAnswer::urlNotFound, {}, {}},
        {"orvix-notes://local/.cache/secret.js", MarkdownEditorsSchemeAnswer::urlNotFound, {}, {}},
        {"orvix-notes://local/../outside.html", MarkdownEditorsSchemeAnswer::urlNotFound, {}, {}},
    };
    for (const auto& request : requests) {
        // HEAD is answered with the full body like GET, and the lower-case spelling shows that the
        // method's case does not count.
        for (const QByteArray& method : {QByteArray("GET"), QByteArray("HEAD"), QByteArray("get")}) {
            const MarkdownEditorsSchemeAnswer answer = store.answer(method, QUrl(QString::fromUtf8(request.url)));
            EXPECT_EQ(answer.outcome, request.outcome) << method.constData() << ' ' << request.url;
            EXPECT_EQ(answer.mimeType, request.mimeType) << request.url;
            EXPECT_EQ(answer.data, request.data) << request.url;
        }
    }
}

TEST(MarkdownEditorsAssetStoreTest, OptionsAlwaysSucceedEmptyAndARequestWithoutAddressIsInvalid)
{
    AssetStoreFolder folder;
    const MarkdownEditorsAssetStore store = folder.store();
    // The second URL names no asset and is still served, so the outcome for OPTIONS does not
    // depend on the lookup.
    for (const char* url : {"orvix-notes://local/index.html", "orvix-notes://local/nothing-here.js"}) {
        const MarkdownEditorsSchemeAnswer answer = store.answer("options", QUrl(QString::fromUtf8(url)));
        EXPECT_EQ(answer.outcome, MarkdownEditorsSchemeAnswer::served) << url;
        EXPECT_EQ(answer.mimeType, "text/plain");
        EXPECT_TRUE(answer.data.isEmpty());
    }
    EXPECT_EQ(store.answer("GET", QUrl()).outcome, MarkdownEditorsSchemeAnswer::urlInvalid);
}

TEST(MarkdownEditorsAssetStoreTest, TheStoreIsReadOnceAndChangesOnDiskAreNotSeen)
{
    AssetStoreFolder folder;
    const MarkdownEditorsAssetStore store = folder.store();
    // Both writes come after the load: one replaces a file the store already holds, the other adds
    // one it has not seen.
    writeAsset(folder.root + "/index.html", "changed");
    writeAsset(folder.root + "/late.js", "late");
    EXPECT_EQ(store.answer("GET", QUrl("orvix-notes://local/")).data, "<!DOCTYPE html><title>page</title>");
    EXPECT_EQ(
        store.answer("GET", QUrl("orvix-notes://local/late.js")).outcome, MarkdownEditorsSchemeAnswer::urlNotFound);
}

TEST(MarkdownEditorsAssetStoreTest, NoStoreWithoutAFolderOrAnIndexAndPrefixesLimitWhatIsRead)
{
    // Three ways to get no store: no root at all, a folder with files but no index.html, and a
    // folder that does not exist.
    EXPECT_FALSE(MarkdownEditorsAssetStore::load(std::nullopt));
    test::TempDir dir;
    writeAsset(dir.filePath("site/app.js"), "x");
    EXPECT_FALSE(MarkdownEditorsAssetStore::load(MarkdownEditorsAssetRoot{dir.filePath("site"), std::nullopt}));
    EXPECT_FALSE(MarkdownEditorsAssetStore::load(MarkdownEditorsAssetRoot{dir.filePath("missing"), std::nullopt}));

    AssetStoreFolder folder;
    const std::optional<MarkdownEditorsAssetStore> limited = MarkdownEditorsAssetStore::load(
        MarkdownEditorsAssetRoot{folder.root, QStringList{QStringLiteral("/index"), QStringLiteral("/assets/")}});
    ASSERT_TRUE(limited);
    QStringList paths = limited->assets.keys();
    paths.sort();
    EXPECT_EQ(paths, (QStringList{"/assets/app.js", "/index.html"}));
}

TEST(MarkdownEditorsAssetStoreTest, TheRootIsTheFirstFolderWithAPageMarkdownEditorsDistFirst)
{
    test::TempDir dir;
    // The kit folder gets a page under both names, so the first check also settles the order
    // between dist and MarkdownEditorsDist inside one folder.
    const QString kit = dir.filePath("kit");
    const QString program = dir.filePath("program");
    writeAsset(kit + "/dist/index.html", "dist");
    writeAsset(kit + "/MarkdownEditorsDist/index.html", "ours");
    writeAsset(program + "/MarkdownEditorsDist/index.html", "program");
    EXPECT_EQ(resolveMarkdownEditorsAssetRoot({kit, program}),
        (MarkdownEditorsAssetRoot{kit + "/MarkdownEditorsDist", std::nullopt}));
    // The kit's resources come first, before the program's folder.
    EXPECT_EQ(resolveMarkdownEditorsAssetRoot({dir.filePath("nothing"), program}),
        (MarkdownEditorsAssetRoot{program + "/MarkdownEditorsDist", std::nullopt}));

    // Without MarkdownEditorsDist the search falls back to dist and, as the next case shows, to
    // the given folder itself when index.html lies directly in it.
    const QString distOnly = dir.filePath("distonly");
    writeAsset(distOnly + "/dist/index.html", "dist");
    EXPECT_EQ(
        resolveMarkdownEditorsAssetRoot({distOnly}), (MarkdownEditorsAssetRoot{distOnly + "/dist", std::nullopt}));
    const QString flat = dir.filePath("flat");
    writeAsset(flat + "/index.html", "flat");
    EXPECT_EQ(resolveMarkdownEditorsAssetRoot({flat}), (MarkdownEditorsAssetRoot{flat, std::nullopt}));
    EXPECT_FALSE(resolveMarkdownEditorsAssetRoot({dir.filePath("nothing")}));
}

// The page the program carries: its own three files, under the policy that keeps everything else out.
TEST(MarkdownEditorsAssetStoreTest, TheKitCarriesTheEditorPage)
{
    const std::optional<MarkdownEditorsAssetRoot>& root = sharedMarkdownEditorsAssetRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->basePath, ":/OrvixUI/resources/MarkdownEditorsDist");
    const std::optional<MarkdownEditorsAssetStore>& store = sharedMarkdownEditorsAssetStore();
    ASSERT_TRUE(store);
    QStringList paths = store->assets.keys();
    paths.sort();
    // An exact list: a file added to the embedded folder fails here until it is listed too.
    EXPECT_EQ(paths, (QStringList{"/editor.css", "/editor.js", "/index.html"}));
    const QByteArray page = store->assets.value("/index.html").data;
    EXPECT_TRUE(page.contains("default-src 'self'; script-src 'self'; connect-src 'none'; frame-src 'none'; "
                              "object-src 'none'; base-uri 'none'; form-action 'none'"));
    EXPECT_TRUE(page.contains("<div id=\"app\"></div>"));
    // Nothing of the page is built from HTML text.
    const QByteArray script = store->assets.value("/editor.js").data;
    // A plain search of the script's bytes, so one of these words in a comment or a string of
    // editor.js would fail the test as well.
    for (const char* sink : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write", "eval(", "Function("})
        EXPECT_FALSE(script.contains(sink)) << sink;
}
