/*
 * Checks how the colour scheme is chosen and carried to the windows, from the bare rule up to the
 * running application. ThemeFeed takes the user's setting from AppScenes, the preference from a
 * DesktopAppearance and the lightness of the palette, and writes the result to Theme. The first
 * test calls the rule directly, the second changes its inputs around a live feed, and the last two
 * start OrvixApp and look at window palettes, in one case also at drawn pixels. Application tests
 * wait for what arrives through rendering or a watched file.
 */
#include "shell/ThemeFeed.h"

#include "DesktopAppearance.h"
#include "FakePlatform.h"
#include "PortalDesktopAppearance.h"
#include "TestSupport.h"
#include "ToolkitDesktopAppearance.h"
#include "backgrounds/ListItemStyle.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppScenes.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "style/Theme.h"
#include "windows/MainWindowCoordinator.h"

#include <QDBusConnection>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace orvix;
using orvix::test::waitUntil;
using Preference = DesktopAppearance::ColorPreference;

namespace {

// Kept at file level because a Qt message handler is a plain function pointer and cannot capture.
// The list outlives a test, so the test that installs the handler clears it first.
QStringList themeFeedQmlWarnings;
QtMessageHandler themeFeedPreviousHandler = nullptr;

void collectThemeFeedQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    const QByteArray category(context.category);
    if (type >= QtWarningMsg && (category.startsWith("qml") || category == "js" || message.contains(".qml")))
        themeFeedQmlWarnings << message;
    // Collected or not, the message goes on to the handler that was there before, so the test log
    // loses nothing.
    themeFeedPreviousHandler(type, context, message);
}

// A window's palette colour of the window role, as the QML in it sees it.
QColor paletteWindowColor(QQuickWindow* window)
{
    // The window's palette property holds an object, and the colour is a property of that object
    // in turn, hence two lookups by name.
    return qvariant_cast<QObject*>(window->property("palette"))->property("window").value<QColor>();
}

} // namespace

TEST(ThemeFeedTest, TheUsersSchemeElseTheDesktopsElseThePalettesLightness)
{
    using S = AppScenes::ColorScheme;
    // The two greys lie well apart in lightness, about 0.93 and 0.17. In the first four cases the
    // palette contradicts the expected scheme or a stronger source does, so a wrong order of
    // precedence shows up: dark user, light desktop and light palette must give dark.
    const QColor lightWindow(0xec, 0xec, 0xec), darkWindow(0x2b, 0x2b, 0x2b);
    const struct {
        std::optional<S> user;
        Preference desktop;
        QColor palette;
        ColorScheme shown;
    } cases[] = {
        {S::dark, Preference::light, lightWindow, ColorScheme::Dark},
        {S::light, Preference::dark, darkWindow, ColorScheme::Light},
        {std::nullopt, Preference::dark, lightWindow, ColorScheme::Dark},
        {std::nullopt, Preference::light, darkWindow, ColorScheme::Light},
        {std::nullopt, Preference::noPreference, darkWindow, ColorScheme::Dark},
        {std::nullopt, Preference::noPreference, lightWindow, ColorScheme::Light},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeFeed::schemeFor(c.user, c.desktop, c.palette), c.shown)
            << "user " << (c.user ? int(*c.user) : -1) << ", desktop " << int(c.desktop) << ", palette "
            << c.palette.name().toStdString();
}

TEST(ThemeFeedTest, FollowsTheSettingAndTheDesktopAsTheyChange)
{
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings(defaults, cloud);
    AppScenes scenes(settings);
    FakeDesktopAppearance desktop;
    Theme theme(nullptr);
    // The palette depends on where the tests run, so the expected fallback is computed instead of
    // assumed.
    const bool paletteIsDark = QGuiApplication::palette().window().color().lightnessF() < 0.5;
    // Declared after the theme, scenes and desktop it is given, so it is destroyed before them.
    ThemeFeed feed(theme, scenes, desktop);
    EXPECT_EQ(theme.dark(), paletteIsDark) << "no preference anywhere: the palette's lightness";

    desktop.setColorPreference(Preference::dark);
    EXPECT_TRUE(theme.dark());
    EXPECT_EQ(scenes.effectiveColorScheme(), AppScenes::ColorScheme::dark) << "the windows follow the desktop too";
    settings.setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("light"));
    EXPECT_FALSE(theme.dark()) << "the user's choice comes first";
    EXPECT_EQ(scenes.effectiveColorScheme(), AppScenes::ColorScheme::light);
    // Changes nothing visible while the user's light is in force. It prepares the step to
    // "system", where the theme must drop from the user's dark to this light.
    desktop.setColorPreference(Preference::light);
    settings.setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("dark"));
    EXPECT_TRUE(theme.dark());
    settings.setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
    EXPECT_FALSE(theme.dark()) << "back to the desktop's";
    desktop.setColorPreference(Preference::noPreference);
    EXPECT_EQ(theme.dark(), paletteIsDark);
    // With no choice by the user or the desktop the windows get no scheme at all, while the theme
    // still has to settle on one by the palette.
    EXPECT_EQ(scenes.effectiveColorScheme(), std::nullopt);

    EXPECT_TRUE(theme.animationsEnabled());
    desktop.setAnimationsEnabled(false);
    EXPECT_FALSE(theme.animationsEnabled());
}

// The application as the user sees it: the colour scheme setting turned to dark re-tints the windows that are
// open, their palette and the kit's components in them, and the desktop's preference holds where the user
// chose none.
TEST(ThemeFeedTest, TheDarkSchemeSettingRetintsOpenWindows)
{
    themeFeedQmlWarnings.clear();
    themeFeedPreviousHandler = qInstallMessageHandler(collectThemeFeedQmlWarnings);
    // In a function of its own, so that a failed assertion still restores the handler.
    [] {
        test::FakePlatform platform;
        OrvixApp app(platform.platform());
        app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
        // Starting from an explicit light makes the later turn to dark a real change, whatever
        // scheme the desktop has.
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("light"));
        app.start();
        ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
        auto* main = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
        ASSERT_NE(main, nullptr);

        // A window of the kit's components, made by the application's engine like its own windows.
        QQmlComponent component(&app.engine());
        // The card fills the window less a margin of 20, so in 120 by 80 it covers 80 by 40 around
        // the centre, where the pixel is read. Its border is off, leaving the plain fill to
        // compare.
        component.setData(R"(
import QtQuick
import QtQuick.Window
import OrvixUI
Window {
    width: 120; height: 80; visible: true
    color: Theme.windowBackground
    ListItemBackground { objectName: "card"; anchors.fill: parent; anchors.margins: 20; showsBorder: false }
}
)",
            QUrl(QStringLiteral("file:///orvix-test/KitWindow.qml")));
        // Declared after the application, so the window is destroyed before the engine that made
        // it.
        std::unique_ptr<QObject> created(component.create());
        auto* kit = qobject_cast<QQuickWindow*>(created.get());
        ASSERT_NE(kit, nullptr) << component.errorString().toStdString();
        auto* card = kit->findChild<QQuickItem*>(QStringLiteral("card"));
        ASSERT_NE(card, nullptr);
        ASSERT_TRUE(waitUntil([&] { return kit->isExposed(); }));
        const auto drawnCardColor = [&] {
            // The centre is taken from the image's own size, because a grab on a scaled screen has
            // more pixels than the window has units.
            const QImage image = kit->grabWindow();
            return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
        };
        // Allows for rounding in rendering: a channel of 236 matches 234 but not 233.
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
                && std::abs(a.blue() - b.blue()) <= 2;
        };
        const QColor lightCard = listItemFillColor(ColorScheme::Light, false);
        const QColor darkCard = listItemFillColor(ColorScheme::Dark, false);
        EXPECT_TRUE(near(drawnCardColor(), lightCard)) << drawnCardColor().name().toStdString();

        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("dark"));
        ASSERT_NE(Theme::shared(), nullptr);
        EXPECT_TRUE(Theme::shared()->dark());
        EXPECT_EQ(paletteWindowColor(main), AppScenes::palette(AppScenes::ColorScheme::dark).window().color());
        EXPECT_EQ(kit->color(), SchemeColors::windowBackground(ColorScheme::Dark));
        // Theme and palettes are checked at once after the setting changes, but the pixels follow
        // with a later frame, so this one is awaited.
        EXPECT_TRUE(waitUntil([&] { return near(drawnCardColor(), darkCard); }))
            << "the card is drawn " << drawnCardColor().name().toStdString();

        // Where the user leaves it to the desktop, the desktop's preference holds; the user's choice overrides it.
        platform.desktopAppearance.setColorPreference(Preference::dark);
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("system"));
        EXPECT_TRUE(Theme::shared()->dark());
        EXPECT_EQ(paletteWindowColor(main), AppScenes::palette(AppScenes::ColorScheme::dark).window().color());
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QStringLiteral("light"));
        EXPECT_FALSE(Theme::shared()->dark());
        EXPECT_EQ(paletteWindowColor(main), AppScenes::palette(AppScenes::ColorScheme::light).window().color());
        EXPECT_TRUE(waitUntil([&] { return near(drawnCardColor(), lightCard); }));
    }();
    // Restored after the lambda has returned, so messages from closing the windows and the
    // application are collected too.
    qInstallMessageHandler(themeFeedPreviousHandler);
    EXPECT_TRUE(themeFeedQmlWarnings.isEmpty()) << themeFeedQmlWarnings.join('\n').toStdString();
}

// The application on a desktop without a settings portal whose GTK settings file asks for dark (openbox or i3 with
// a dark GTK theme): "System" shows dark, and turns light again when the file no longer says dark. The desktop's
// appearance is the one the executable builds, over a configuration folder of the test's own (GNOME's settings in
// GLib's keyfile backend there, never the user's dconf).
TEST(ThemeFeedTest, WithoutAPortalTheSystemSchemeFollowsGtksDarkSetting)
{
    test::TempDir config;
    const auto writeSettings = [&](const QByteArray& contents) {
        QDir().mkpath(config.filePath(QStringLiteral("gtk-3.0")));
        // QSaveFile writes to a temporary file and puts it in place on commit, so whoever watches
        // settings.ini never reads half of it.
        QSaveFile file(config.filePath(QStringLiteral("gtk-3.0/settings.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        ASSERT_TRUE(file.commit());
    };
    writeSettings("[Settings]\ngtk-application-prefer-dark-theme=true\n");
    ToolkitDesktopAppearance::Options options = ToolkitDesktopAppearance::standardOptions();
    options.environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    options.environment.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    options.xfconfQuery.clear();
    // Asks for a service name of the test's own in place of the real portal's, so a portal running
    // in the session does not decide the result.
    PortalDesktopAppearance portal(QDBusConnection::sessionBus(), QStringLiteral("com.brentavox.orvix.Test.NoPortal"));
    ToolkitDesktopAppearance toolkit(options);
    LayeredDesktopAppearance desktop(portal, toolkit);

    test::FakePlatform fakes;
    Platform platform = fakes.platform();
    // Replaces the fake appearance before the application is built from this platform.
    platform.desktopAppearance = desktop;
    OrvixApp app(platform);
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    auto* main = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(main, nullptr);
    ASSERT_NE(Theme::shared(), nullptr);
    EXPECT_TRUE(waitUntil([&] { return Theme::shared()->dark(); })) << "GTK's dark setting is not the desktop's";
    EXPECT_EQ(paletteWindowColor(main), AppScenes::palette(AppScenes::ColorScheme::dark).window().color());

    writeSettings("[Settings]\ngtk-theme-name=Adwaita\n");
    const bool paletteIsDark = QGuiApplication::palette().window().color().lightnessF() < 0.5;
    // Once the file stops asking for dark, the palette's lightness may decide. The wait for light
    // below would be meaningless with a dark palette, so the test stops here in that case.
    ASSERT_FALSE(paletteIsDark) << "the test's own palette is light";
    EXPECT_TRUE(waitUntil([&] { return !Theme::shared()->dark(); })) << "a light GTK theme leaves the window dark";
}
