/*
 * Loads shared QML views into real windows and checks what they show, and drives the confetti
 * panel through show, repeated show, dismissal and teardown. ViewHost builds one view with its
 * initial properties and looks up parts of it by object name. While the small views live, a
 * message handler gathers what Qt reports into a list that has to be empty at the end. The
 * confetti test uses real timers, so its checks compare remaining times with margins.
 */
#include "notifications/ConfettiWindowManager.h"
#include "shell/OrvixApp.h"
#include "symbols/SymbolImageProvider.h"
#include "windows/TranscriptDateGroup.h"

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// At namespace scope because Qt takes a plain function pointer as message handler, which cannot
// carry captured state; a test has to clear it before collecting.
QStringList warnings;
// Has to hold the replaced handler before a message reaches collect, which calls it
// unconditionally.
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type >= QtWarningMsg)
        warnings << message;
    // Passing the message on keeps it in the test's normal output as well.
    previous(type, context, message);
}

// Loads a component (its path under qrc:/qt/qml/) inside a window and fails on any warning.
struct ViewHost {
    // Declared first so that it is destroyed last, after the item and the window that depend on
    // it.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window{new QQuickWindow};
    QQuickItem* item = nullptr;

    ViewHost(const char* name, const QVariantMap& properties)
    {
        engine.addImportPath("qrc:/qt/qml");
        // The engine takes ownership of the provider. It is registered before the component is
        // created, since a view may ask for a symbol image as soon as it loads.
        engine.addImageProvider(SymbolImageProvider::providerName, new SymbolImageProvider);
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/%1.qml").arg(name)));
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function in a way
        // a constructor does not allow. Callers therefore check item themselves before using it.
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Initial properties are set before creation completes, so bindings see them from the
        // start. If creation fails or the root is not a QQuickItem, item stays null and the window
        // is not shown.
        item = qobject_cast<QQuickItem*>(component.createWithInitialProperties(properties));
        if (!item)
            return;
        // This sets the visual parent and gives no ownership, which is why the destructor deletes
        // the item.
        item->setParentItem(window->contentItem());
        // The height is left alone, so a view without one of its own takes its implicit height.
        item->setWidth(400);
        window->resize(400, 300);
        window->show();
    }
    // The body runs before the members are destroyed, so the item goes while its window and engine
    // still exist.
    ~ViewHost() { delete item; }

    // Searches depth first, a parent before its children, and returns the first match or null. It
    // walks visual children, so it also reaches items whose QObject parent lies elsewhere. With no
    // root given it starts at item, which must then not be null.
    QQuickItem* find(const QString& name, QQuickItem* root = nullptr)
    {
        root = root ? root : item;
        if (root->objectName() == name)
            return root;
        for (QQuickItem* child : root->childItems())
            if (QQuickItem* found = find(name, child))
                return found;
        return nullptr;
    }
};

} // namespace

TEST(SharedViewsTest, DateGroupTitles)
{
    EXPECT_EQ(TranscriptDateGroup::today().title(), "Today");
    EXPECT_EQ(TranscriptDateGroup::previous7Days().title(), "Previous 7 Days");
    EXPECT_EQ(TranscriptDateGroup::thisMonth("March").title(), "March");
    EXPECT_EQ(TranscriptDateGroup::year(2024).title(), "2024") << "no thousands separator";
    EXPECT_EQ(TranscriptDateGroup::previousMonth("").title(), "");
}

TEST(SharedViewsTest, SmallViewsLoadWithoutWarnings)
{
    warnings.clear();
    // The views live in the inner block, so messages from their destruction are collected too,
    // before the old handler returns.
    previous = qInstallMessageHandler(collect);
    {
        ViewHost empty("OrvixUI/text/ContentAvailableView",
            {{"title", "No transcripts yet"}, {"systemImage", "waveform.badge.magnifyingglass"},
                {"description", "Create your first transcript to see it here."}});
        ASSERT_NE(empty.item, nullptr);
        EXPECT_EQ(empty.find("contentAvailableTitle")->property("text"), "No transcripts yet");
        // The empty state draws the symbol it names, not one stand-in glyph for every symbol.
        QQuickItem* symbol = empty.find("contentAvailableSymbol");
        ASSERT_NE(symbol, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return symbol->property("status").toInt() == 1; }))
            << "the symbol's drawing did not load: " << symbol->property("source").toString().toStdString();
        // The grab needs an exposed window, and it comes after the wait for the symbol so that the
        // drawing is in the picture.
        ASSERT_TRUE(test::waitUntil([&] { return empty.window->isExposed(); }));
        const QImage shown = empty.window->grabWindow();
        const QRectF area = symbol->mapRectToScene(QRectF(0, 0, symbol->width(), symbol->height()));
        // A pixel next to the window's corner, outside the symbol, serves as the background
        // colour; the loop counts the pixels in the symbol's rectangle that differ from it.
        const QRgb background = shown.pixel(1, 1);
        int drawn = 0;
        for (int y = int(area.top()); y < int(area.bottom()); ++y)
            for (int x = int(area.left()); x < int(area.right()); ++x)
                drawn += shown.pixel(x, y) != background;
        EXPECT_GT(drawn, 40) << "the symbol's place is empty";
        EXPECT_FALSE(empty.find("contentAvailableAction")->isVisible()) << "no action, no button";

        // With an action, its button under the description says it and tells the view when it is clicked.
        ViewHost offering("OrvixUI/text/ContentAvailableView",
            {{"title", "No Language Model Set Up"}, {"description", "For meeting notes, download it."},
                {"actionTitle", "Download SmolLM2 360M (720 MB)"}});
        ASSERT_NE(offering.item, nullptr);
        QQuickItem* action = offering.find("contentAvailableAction");
        ASSERT_NE(action, nullptr);
        EXPECT_TRUE(action->isVisible());
        EXPECT_EQ(action->property("text"), "Download SmolLM2 360M (720 MB)");
        // The signal is declared in QML, so no C++ member pointer names it and the string form is
        // needed.
        QSignalSpy triggered(offering.item, SIGNAL(actionTriggered()));
        // Emits the button's signal directly, so the check does not depend on layout or mouse
        // delivery.
        QMetaObject::invokeMethod(action, "clicked");
        EXPECT_EQ(triggered.size(), 1);

        ViewHost header("Orvix/Transcripts/DateGroupHeader", {{"title", ""}, {"topPadding", 10}});
        ASSERT_NE(header.item, nullptr);
        EXPECT_GT(header.item->implicitHeight(), 18) << "an empty title keeps the header's height";

        // 1200 characters, far more than one line of a 400 wide view holds, so the height shows
        // whether the text wraps.
        const QString longValue = QString("value ").repeated(200);
        ViewHost row("Orvix/Transcripts/DebugRow", {{"label", ""}, {"value", longValue}});
        ViewHost textRow("Orvix/Transcripts/DebugTextRow", {{"label", "Prompt"}, {"value", longValue}});
        ASSERT_NE(textRow.item, nullptr);
        QQuickItem* value = textRow.find("debugTextRowValue");
        EXPECT_GT(value->implicitHeight(), 40) << "a long value wraps inside its box";
        EXPECT_TRUE(value->property("selectByMouse").toBool());
    }
    qInstallMessageHandler(previous);
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
}

TEST(ConfettiWindowManagerTest, PanelCoversTheScreenAndGoesAwayAfterTheLastShow)
{
    QQmlEngine engine;
    engine.addImportPath("qrc:/qt/qml");
    // The manager calls this when it needs a panel; a new object from each call is what lets the
    // test tell reuse from re-creation.
    auto makePanel = [&]() -> QWindow* {
        QQmlComponent component(&engine, QUrl("qrc:/qt/qml/Orvix/Notifications/ConfettiPanel.qml"));
        return qobject_cast<QWindow*>(component.create());
    };
    const int countdownMs = 10'000;
    ConfettiWindowManager confetti({makePanel, 20, countdownMs, 50});
    QSignalSpy triggered(&confetti, &ConfettiWindowManager::triggered);

    QWindow target;
    target.setGeometry(100, 100, 400, 300);
    target.show();
    const QDeadlineTimer firstCountdown(countdownMs); // no later than the first show's own
    confetti.showConfetti(&target);
    QWindow* panel = confetti.panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->geometry(), target.screen()->geometry());
    EXPECT_TRUE(panel->flags() & Qt::WindowTransparentForInput) << "clicks fall through";
    EXPECT_TRUE(panel->flags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(panel->property("confettiCount"), 60);
    ASSERT_TRUE(test::waitUntil([&] { return triggered.count() == 1; }));

    // A second show part-way reuses the panel and restarts the countdown, which then ends later than the first
    // would have. Qt may end a coarse timer 5 % early or late (500 ms here); the margins allow for that, and the
    // two remaining times are read together, so no pause of the test can make them look otherwise.
    ASSERT_TRUE(test::waitUntil([&] { return firstCountdown.remainingTime() < countdownMs - 1'500; }));
    // At least 1500 ms of the first countdown are gone by now. With about 10000 ms on the new one
    // and 8500 ms on the old, the difference is near 1500; a timer 500 ms off still leaves 1000,
    // above the 750 asked for.
    confetti.showConfetti(&target);
    EXPECT_EQ(confetti.panel(), panel);
    const qint64 restarted = confetti.dismissRemainingMs();
    EXPECT_GT(restarted - firstCountdown.remainingTime(), 750) << "the countdown starts again";
    ASSERT_TRUE(test::waitUntil([&] { return triggered.count() == 2; }));

    // The dismissal fades the panel out and tears it down.
    confetti.dismissConfetti();
    // The pending countdown ends at once, but the panel outlives the call while it fades, so its
    // removal is waited for.
    EXPECT_FALSE(confetti.isDismissPending());
    ASSERT_TRUE(test::waitUntil([&] { return confetti.panel() == nullptr; }));

    // A later show makes a new panel.
    confetti.showConfetti(nullptr);
    EXPECT_NE(confetti.panel(), nullptr) << "no window: the primary screen";
    // Unlike the dismissal, this removes the panel before it returns, so no wait follows.
    confetti.tearDownConfettiPanel();
    EXPECT_EQ(confetti.panel(), nullptr);
}
