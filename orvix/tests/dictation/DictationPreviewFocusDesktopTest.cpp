// The live preview shown and updated while the user types into a field of another window: under a real window
// manager (openbox), the preview never takes the keyboard focus. Runs in a desktop session of its own
// ("DictationPreviewFocusDesktopTest.InAPrivateDesktop"): the window manager would disturb other tests' windows.
#include "FakePlatform.h"
#include "TestSupport.h"
#include "dictation/DictationPreviewWindowManager.h"
#include "dictation/DictationServices.h"
#include "shell/OrvixApp.h"

#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QProcess>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace orvix;
using test::waitUntil;

TEST(DictationPreviewFocusDesktopTest, ThePreviewNeverTakesTheFocusWhileItShowsAndUpdates)
{
    if (!orvix::test::inItsOwnDesktop("ORVIX_PREVIEW_FOCUS_DESKTOP"))
        GTEST_SKIP() << "runs in a desktop session of its own (DictationPreviewFocusDesktopTest.InAPrivateDesktop)";
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "needs openbox (scripts/setup installs it)";
    QProcess windowManager;
    windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    const auto stopWindowManager = qScopeGuard([&] {
        windowManager.terminate();
        windowManager.waitForFinished(int(test::hangGuard.count()));
    });
    // It is ready once it has named itself on the root window.
    ASSERT_TRUE(waitUntil([&] {
        QProcess query;
        query.start(QStringLiteral("xprop"), {"-root", "_NET_SUPPORTING_WM_CHECK"});
        return query.waitForFinished(int(test::hangGuard.count())) && query.readAll().contains("window id");
    }));

    test::FakePlatform platform;
    OrvixApp app(platform.platform());
    app.start();
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Field being dictated into"));
    field.resize(400, 40);
    field.show();
    field.activateWindow();
    field.setFocus();
    // Asked again while it has not got it: the main window, opening at launch, may take it first.
    ASSERT_TRUE(waitUntil([&] {
        if (QGuiApplication::focusWindow() == field.windowHandle())
            return true;
        field.activateWindow();
        return false;
    }));
    // Every window that takes the focus from here on (the main window, opening at launch, may).
    QStringList focused;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &field,
        [&](QWindow* window) { focused.append(window ? window->objectName() : QStringLiteral("none")); });

    // A dictation with live text: the preview opens and follows it, in its hosted window once the tray item is up.
    ASSERT_TRUE(waitUntil([&] { return app.isTrayShown(); }));
    app.dictation().orchestrator.setState(DictationState::recording);
    DictationPreviewWindowManager& preview = *app.previewDisplay();
    preview.beginSession(false);
    ASSERT_TRUE(waitUntil([&] {
        QWindow* window = app.windows().findWindow(QStringLiteral("dictationPreviewCompact"));
        return window && window->isExposed();
    }));
    const QStringList words{"The", "weather", "is", "nice", "today", "and", "we", "will", "walk"};
    QString confirmed;
    for (const QString& word : words) {
        confirmed = confirmed.isEmpty() ? word : confirmed + u' ' + word;
        preview.displayTranscriptSnapshot({confirmed, QStringLiteral("in the"), false, std::nullopt});
        ASSERT_TRUE(waitUntil([&] { return preview.confirmedPreviewText() == confirmed; }));
        EXPECT_FALSE(QGuiApplication::focusWindow()
            && QGuiApplication::focusWindow()->objectName().startsWith("dictationPreview"))
            << "after " << word.toStdString();
    }
    QWindow* shown = app.windows().findWindow(QStringLiteral("dictationPreviewCompact"));
    ASSERT_TRUE(shown && shown->isVisible());
    EXPECT_TRUE(focused.filter(QStringLiteral("dictationPreview")).isEmpty()) << focused.join(' ').toStdString();

    if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
        auto* quick = qobject_cast<QQuickWindow*>(shown);
        ASSERT_NE(quick, nullptr);
        EXPECT_TRUE(quick->grabWindow().save(QDir(folder).filePath(QStringLiteral("dictation-preview.png"))));
    }
    preview.endSession();
    app.dictation().orchestrator.setState(DictationState::idle);
}
