/*
 * Resolves one C function from the web engine module, lets it fill in a preparation result and
 * keeps that result for the whole process. The first call of prepareMarkdownEditorsEngine() does
 * the work and hands the module a responder that reads the shared asset store. A failed load is
 * logged and comes back as a result whose flags are still false.
 */
#include "MarkdownEditorsWebView/MarkdownEditorsEngine.h"

#include "MarkdownEditorsWebView/MarkdownEditorsAssetStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QLoggingCategory>

namespace orvix {

namespace {

Q_LOGGING_CATEGORY(editorEngineLog, "MarkdownEditorsDebug")

MarkdownEditorsEnginePreparation loadMarkdownEditorsEngine()
{
    MarkdownEditorsEnginePreparation result;
    // Only beside the program: never a library found by a search path.
    const QString path = QDir::cleanPath(
        QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/orvix/liborvix_markdown_editors_engine.so"));
    QLibrary module(path);
    // Set before resolve(), which does the loading: the installed handler's code must stay mapped
    // after this local object is gone.
    module.setLoadHints(QLibrary::PreventUnloadHint);
    auto prepare = reinterpret_cast<MarkdownEditorsPrepareEngine>(module.resolve(markdownEditorsPrepareEngineSymbol));
    if (!prepare) {
        result.problem = QStringLiteral("the web engine module could not be loaded: %1").arg(module.errorString());
    } else {
        const bool hasAssets = sharedMarkdownEditorsAssetStore().has_value();
        prepare(hasAssets ? &answerFromSharedMarkdownEditorsAssets : nullptr, &result);
    }
    if (!result.problem.isEmpty())
        qCCritical(editorEngineLog, "Markdown editor engine: %s", qUtf8Printable(result.problem));
    return result;
}

} // namespace

const MarkdownEditorsEnginePreparation& prepareMarkdownEditorsEngine()
{
    // A failure is kept as well, so later calls do not try again.
    static const MarkdownEditorsEnginePreparation prepared = loadMarkdownEditorsEngine();
    return prepared;
}

} // namespace orvix
