// The tray's menu in the application's colour scheme: drawn dark when the user (or the desktop) asks for dark
// while Qt's palette stays light, its submenus and its items' symbols with it, and handed back to the desktop's
// palette when nothing is asked for.
#include "FakePlatform.h"
#include "MenuDrawing.h"
#include "TestSupport.h"
#include "settings/SettingsKeys.h"
#include "shell/AppScenes.h"
#include "shell/OrvixApp.h"
#include "tray/MenuBarController.h"
#include "tray/MenuSymbols.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QPalette>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// The colour most pixels of the menu's drawing have: its background.
QColor menuSchemeBackground(QMenu& menu)
{
    return test::mostCommonColour(test::menuDrawing(menu));
}

// The colour of a symbol's strokes as the menu's item draws it: its most opaque pixel.
QColor menuSchemeSymbolColour(const QAction& action)
{
    const QImage image = action.icon().pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    QColor strongest(0, 0, 0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (const QColor c = image.pixelColor(x, y); c.alpha() > strongest.alpha())
                strongest = c;
    return strongest;
}

bool menuSchemeIsDark(const QColor& colour)
{
    return colour.lightnessF() < 0.4;
}

} // namespace

TEST(MenuBarSchemeTest, TheMenuItsSubmenusAndItsSymbolsFollowTheSchemeAndGoBackToTheDesktops)
{
    // Qt's own palette, light, as a desktop without a dark theme gives it.
    QApplication::setPalette(QPalette());
    test::FakePlatform fakes;
    OrvixApp app(fakes.platform());
    MenuBarController& tray = app.menuBar();
    QMenu& menu = *tray.menu();
    QAction* settings = tray.settingsAction();
    ASSERT_FALSE(settings->icon().isNull());
    const QColor desktopBackground = menuSchemeBackground(menu);
    ASSERT_FALSE(menuSchemeIsDark(desktopBackground)) << "Qt's palette is light";

    struct Case {
        const char* userScheme;
        DesktopAppearance::ColorPreference desktop;
        bool dark;
    };
    // The user's choice over the desktop's, the desktop's where the user has none, and Qt's palette when neither
    // says.
    for (const Case& c : {Case{"dark", DesktopAppearance::ColorPreference::light, true},
             Case{"light", DesktopAppearance::ColorPreference::dark, false},
             Case{"system", DesktopAppearance::ColorPreference::dark, true},
             Case{"dark", DesktopAppearance::ColorPreference::noPreference, true},
             Case{"system", DesktopAppearance::ColorPreference::noPreference, false}}) {
        SCOPED_TRACE(std::string(c.userScheme) + " on a desktop preferring " + std::to_string(int(c.desktop)));
        fakes.desktopAppearance.setColorPreference(c.desktop);
        app.settings().setValue(SettingsKeys::userColorSchemeMacOS, QString::fromLatin1(c.userScheme));
        const QColor background = menuSchemeBackground(menu);
        EXPECT_EQ(menuSchemeIsDark(background), c.dark) << background.name().toStdString();
        for (QMenu* submenu : {tray.deviceMenu(), tray.modeMenu()})
            EXPECT_EQ(menuSchemeIsDark(submenu->palette().color(QPalette::Window)), c.dark)
                << "a submenu is a window of its own";
        // The symbol is drawn in the menu's text colour, not in Qt's palette's.
        const QColor symbol = menuSchemeSymbolColour(*settings);
        EXPECT_EQ(symbol.rgb(), menu.palette().color(QPalette::Active, QPalette::WindowText).rgb())
            << symbol.name().toStdString();
        EXPECT_NE(menuSchemeIsDark(symbol), c.dark);
    }
    EXPECT_EQ(menuSchemeBackground(menu), desktopBackground) << "nothing asked for: the desktop's palette again";
    EXPECT_EQ(menu.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
}
