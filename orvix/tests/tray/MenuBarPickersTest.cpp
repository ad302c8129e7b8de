/*
 * Checks the tray menu's two submenus, for the input device and the transcription mode, from their
 * data down to the drawn pixels. Modes come from a store on disk and devices from a fake source;
 * the controller lists both, marks the entry in use and titles each submenu after it. A chosen
 * entry travels the other way, into the mode selection or into the device selection and its
 * settings, and marks and titles then follow. Devices are read when the menu opens and arrive
 * later, so tests wait for them. The last test draws the menus in both colour schemes and measures
 * the marks.
 */
#include "ApplicationUpdater.h"
#include "MenuDrawing.h"
#include "TestSupport.h"
#include "assistant/ConversationSession.h"
#include "capture/InputDeviceSelection.h"
#include "modes/SystemModeDescriptor.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"
#include "shell/AppScenes.h"
#include "shell/AppState.h"
#include "shell/TranscriptionModeSelection.h"
#include "store/ModelContainer.h"
#include "symbols/SymbolIcons.h"
#include "tools/ToolDefinition.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "tray/MenuBarAudioDevicePicker.h"
#include "tray/MenuBarController.h"
#include "tray/MenuBarTranscriptionModePicker.h"
#include "tray/MenuSymbols.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"

#include <QActionGroup>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

// Builds a mode that belongs to no store yet; a test that wants it listed has to insert it. The
// kind is user unless given, because summarizers are kept out of the list.
std::shared_ptr<TranscriptionMode> pickerMode(QString name, std::optional<QString> icon = {},
    std::optional<TranscriptionModeKind> kind = TranscriptionModeKind(TranscriptionModeKind::user))
{
    return TranscriptionMode::make({.name = std::move(name), .icon = std::move(icon), .kind = kind});
}

// Plays the part of dictation for the mode submenu. A choice made through the interface is logged
// with its user flag, while setActive changes the mode without an entry in the log, as a change
// from elsewhere would.
class FakeModeSelection : public TranscriptionModeSelection {
public:
    std::shared_ptr<TranscriptionMode> active;
    QList<std::pair<std::shared_ptr<TranscriptionMode>, bool>> calls;
    std::shared_ptr<TranscriptionMode> activeTranscriptionMode() const override { return active; }
    void setActiveTranscriptionMode(const std::shared_ptr<TranscriptionMode>& mode, bool isUserInitiated) override
    {
        calls.append({mode, isUserInitiated});
        setActive(mode);
    }
    void setActive(std::shared_ptr<TranscriptionMode> mode)
    {
        // The mode is stored before the signal goes out, because a listener asks for the active
        // mode while handling it and would otherwise still find the old one.
        active = std::move(mode);
        emit activeTranscriptionModeChanged();
    }
};

// One entry reduced to what a user can tell apart, so that a whole menu is compared as a list,
// order included.
struct MenuItem {
    QString text;
    QString symbol;
    bool checked = false;
    bool operator==(const MenuItem&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print the entries
// when a comparison fails.
std::ostream& operator<<(std::ostream& os, const MenuItem& item)
{
    return os << qPrintable(item.text) << " [" << qPrintable(item.symbol) << "]" << (item.checked ? " ✓" : "");
}

QList<MenuItem> menuItems(QMenu* menu)
{
    QList<MenuItem> list;
    // A separator becomes a dash without symbol or mark, whatever its action holds.
    for (QAction* action : menu->actions())
        list.append(action->isSeparator() ? MenuItem{"—", {}, false}
                                          : MenuItem{action->text(), symbolName(action), action->isChecked()});
    return list;
}

// Looks through this menu's own entries only, not its submenus, and takes the first whose text is
// exactly equal. The result is nullptr when there is none.
QAction* menuActionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Holds what the controller refers to. The menu is declared last and so destroyed first, while the
// devices, the container and the settings it works with are still alive.
struct PickerMenuFixture {
    AppState state;
    Navigator navigator;
    MainWindowCoordinator coordinator{state, {[] { return QList<QWindow*>{}; }, [] { return false; }, [] {}}};
    NoApplicationUpdater updater;
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};
    std::shared_ptr<FakeAudioInputDeviceSource> source = std::make_shared<FakeAudioInputDeviceSource>();
    InputDeviceSelection devices{source, settings};
    // Stands before the container because the store file lies in this directory: members are
    // destroyed in reverse order, so the container is gone before the directory is.
    test::TempDir dir;
    store::ModelContainer container{{{1, 0, 0},
                                        store::Schema::of<AudioRecording, Transcript, TranscriptionMode, ToolDefinition,
                                            ConversationSession, ConversationMessage, Speaker, SpeakerSegment>()},
        store::ModelConfiguration::file(QDir(dir.path()).filePath("modes.store"))};
    std::unique_ptr<MenuBarController> menu;

    // The menu is made on request and not with the fixture, so a test can save modes first and see
    // what a new menu reads from an existing store.
    void build()
    {
        menu = std::make_unique<MenuBarController>(MenuBarController::Dependencies{.navigator = navigator,
            .coordinator = coordinator,
            .updater = updater,
            .quit = [] {},
            .inputDevices = &devices,
            .modelContext = &container.mainContext()});
    }
};

// Only this device is flagged as the default, and that flag is what the label functions go by. The
// uid differs from the numeric id so that the two stored settings can be told apart.
const AudioInputDevice builtInMicrophone{
    .id = 1, .name = "Built-in Microphone", .deviceID = 1, .isDefault = true, .uid = "builtin"};
const AudioInputDevice shureMicrophone{.id = 2, .name = "Shure MV7", .deviceID = 2, .uid = "usb-shure"};

} // namespace

TEST(MenuBarPickersTest, ModeSubmenuLabel)
{
    const auto summarizer = pickerMode("Digest", "doc.text", TranscriptionModeKind::summarizer);
    const auto plain = pickerMode("Notes");
    const auto withIcon = pickerMode("Email", "envelope");
    const auto system = pickerMode("Dictation", "mic", TranscriptionModeKind::system);
    struct Case {
        const TranscriptionMode* active;
        ModeSubmenuLabel label;
    };
    // Two rows fall back to the plain "Mode": no mode at all, and a summarizer, whose own name and
    // icon are ignored. A mode without an icon keeps its name and borrows only the symbol, so
    // "Notes" goes with "app.dashed".
    const Case cases[] = {
        {nullptr, {"Mode", "app.dashed"}},
        {summarizer.get(), {"Mode", "app.dashed"}},
        {plain.get(), {"Notes", "app.dashed"}},
        {withIcon.get(), {"Email", "envelope"}},
        {system.get(), {"Dictation", "mic"}},
    };
    for (const Case& c : cases) {
        const ModeSubmenuLabel label = modeSubmenuLabel(c.active);
        EXPECT_EQ(label.title, c.label.title);
        EXPECT_EQ(label.symbol, c.label.symbol) << qPrintable(c.label.title);
    }
}

TEST(MenuBarPickersTest, MenuHoldsTheDeviceAndModeSubmenusInPlace)
{
    PickerMenuFixture f;
    f.build();
    QStringList titles;
    for (QAction* action : f.menu->menu()->actions())
        titles << (action->isSeparator() ? QStringLiteral("—") : action->text());
    EXPECT_EQ(titles,
        (QStringList{"Start Recording", "Transcribe File", "Show Orvix", "Settings", "—", "System Default", "Mode", "—",
            MenuBarController::noUpdaterMessage, "Quit Orvix"}));
    // The positions count the separator at 4, which puts the devices at 5 and the modes at 6.
    EXPECT_EQ(f.menu->menu()->actions()[5]->menu(), f.menu->deviceMenu());
    EXPECT_EQ(f.menu->menu()->actions()[6]->menu(), f.menu->modeMenu());
    EXPECT_EQ(symbolName(f.menu->deviceMenu()->menuAction()), "mic");
    EXPECT_EQ(symbolName(f.menu->modeMenu()->menuAction()), "app.dashed");
    EXPECT_EQ(f.menu->deviceMenu()->accessibleName(), "Device");
    EXPECT_EQ(f.menu->modeMenu()->accessibleName(), "Mode");
}

// Follows the mode list through its life: read from the store without a selection, then with one,
// after a choice, with a mode active that is not listed, and after the store has changed.
TEST(MenuBarPickersTest, ModesFromTheStoreFileFilteredOrderedAndChosen)
{
    PickerMenuFixture f;
    auto& context = f.container.mainContext();
    const auto gamma = pickerMode("gamma");
    const auto beta = pickerMode("beta", "envelope");
    const auto digest = pickerMode("Digest", "doc.text", TranscriptionModeKind::summarizer);
    // Inserted out of order, so the sorted list cannot come about by chance. Two of the modes have
    // icons, yet their entries must show none.
    for (const auto& m : {gamma, pickerMode("Alpha", "customLogo"), beta, digest})
        context.insert(m);
    auto unknownKind = std::make_shared<TranscriptionMode>();
    unknownKind->setName("legacy");
    unknownKind->setKindRaw(std::nullopt); // stored before modes had kinds: still listed
    context.insert(unknownKind);
    context.save();
    f.build();

    // Before dictation is installed the modes show, sorted by name (upper case first), and cannot be chosen.
    EXPECT_EQ(
        menuItems(f.menu->modeMenu()), (QList<MenuItem>{{"Alpha", ""}, {"beta", ""}, {"gamma", ""}, {"legacy", ""}}));
    EXPECT_FALSE(f.menu->modeMenu()->actions().first()->isEnabled());
    EXPECT_EQ(f.menu->modeMenu()->title(), "Mode");

    FakeModeSelection selection;
    // The active mode is set before the selection is installed, so no signal announces it. The
    // menu has to ask for it on installation to mark "gamma".
    selection.active = gamma;
    f.menu->setTranscriptionModeSelection(&selection);
    // The mode in use is marked where it stands: choosing one moves nothing under the pointer.
    EXPECT_EQ(menuItems(f.menu->modeMenu()),
        (QList<MenuItem>{{"Alpha", ""}, {"beta", ""}, {"gamma", "", true}, {"legacy", ""}}));
    // The mark is a check mark: one exclusive group, no images (a checked item's image would stand in for it).
    QActionGroup* group = f.menu->modeMenu()->actions().first()->actionGroup();
    // The group is dereferenced right after, so a missing one has to end the test here.
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->isExclusive());
    for (QAction* action : f.menu->modeMenu()->actions()) {
        EXPECT_TRUE(action->isCheckable()) << qPrintable(action->text());
        EXPECT_EQ(action->actionGroup(), group) << qPrintable(action->text());
        EXPECT_TRUE(action->icon().isNull()) << qPrintable(action->text());
    }
    EXPECT_EQ(f.menu->modeMenu()->title(), "gamma");
    EXPECT_EQ(symbolName(f.menu->modeMenu()->menuAction()), "app.dashed");

    // The choice makes a full circle: the entry calls the selection, the selection signals the new
    // mode, and the menu moves the mark and changes its title in answer to that.
    menuActionNamed(f.menu->modeMenu(), "beta")->trigger();
    ASSERT_EQ(selection.calls.size(), 1);
    // This compares shared pointers, so an equal copy of the mode would not pass.
    EXPECT_EQ(selection.calls[0].first, beta); // the store's own record
    EXPECT_TRUE(selection.calls[0].second) << "a choice from the menu is the user's";
    EXPECT_EQ(menuItems(f.menu->modeMenu()),
        (QList<MenuItem>{{"Alpha", ""}, {"beta", "", true}, {"gamma", ""}, {"legacy", ""}}));
    EXPECT_EQ(f.menu->modeMenu()->title(), "beta");
    // The submenu's own entry does show the mode's icon, unlike the entry inside the list.
    EXPECT_EQ(symbolName(f.menu->modeMenu()->menuAction()), "envelope");

    // An active summarizer marks nothing, is not listed, and leaves the submenu titled "Mode".
    selection.setActive(digest);
    for (const MenuItem& item : menuItems(f.menu->modeMenu()))
        EXPECT_FALSE(item.checked) << item;
    // Five modes were inserted and the summarizer is the one left out.
    EXPECT_EQ(f.menu->modeMenu()->actions().size(), 4);
    EXPECT_EQ(f.menu->modeMenu()->title(), "Mode");

    // The list follows the store; names compare plainly, so "Zed" comes before "beta".
    context.insert(pickerMode("Zed"));
    // One mode comes and one goes, so the number of entries stays 4 and only their names can show
    // that the list was read again. "Z" is 0x5A and "b" is 0x62, hence the order.
    context.remove(gamma);
    context.save();
    EXPECT_EQ(
        menuItems(f.menu->modeMenu()), (QList<MenuItem>{{"Alpha", ""}, {"Zed", ""}, {"beta", ""}, {"legacy", ""}}));
}

// Goes from an empty device list to a chosen device and back to the system default, checking at
// each stop the marks, the title and what is written to the settings.
TEST(MenuBarPickersTest, DeviceSubmenuListsChoosesAndKeepsTheChoice)
{
    PickerMenuFixture f;
    f.build();
    QMenu* devices = f.menu->deviceMenu();
    // Nothing read yet: only the system default, which is the choice.
    EXPECT_EQ(menuItems(devices), (QList<MenuItem>{{"System Default", "", true}, {"—", ""}}));
    EXPECT_EQ(devices->title(), "System Default");

    f.source->setSnapshot({{builtInMicrophone, shureMicrophone}, builtInMicrophone.deviceID});
    emit f.menu->menu()->aboutToShow(); // opening the menu reads the devices again
    // The read finishes later, so the test waits for four entries: the system default, the
    // separator and the two devices.
    ASSERT_TRUE(waitUntil([&] { return devices->actions().size() == 4; }));
    EXPECT_EQ(menuItems(devices),
        (QList<MenuItem>{
            {"Built-in Microphone (Default)", "", true}, {"—", ""}, {"Built-in Microphone", ""}, {"Shure MV7", ""}}))
        << "the entries show no image, which would stand in the check mark's place";
    // The label names the device in use: the system's default while the user chose none.
    EXPECT_EQ(devices->title(), "Built-in Microphone");
    EXPECT_EQ(symbolName(devices->menuAction()), "laptopcomputer");

    // The full text tells the two entries for one device apart: "Built-in Microphone (Default)"
    // follows the system, while "Built-in Microphone" would pin that device.
    menuActionNamed(devices, "Shure MV7")->trigger();
    EXPECT_EQ(f.devices.selectedInputDevice(), shureMicrophone);
    // Both the number and the uid of the device are stored, and going back to the default has to
    // clear both; one left behind would still name the old choice.
    EXPECT_EQ(f.settings.value(SettingsKeys::preferredAudioInputDeviceID), 2u);
    EXPECT_EQ(f.settings.value(SettingsKeys::preferredAudioInputDeviceUID), "usb-shure");
    EXPECT_EQ(menuItems(devices)[0].checked, false);
    EXPECT_TRUE(menuItems(devices)[3].checked);
    EXPECT_EQ(devices->title(), "Shure MV7");
    EXPECT_EQ(symbolName(devices->menuAction()), "mic.fill");

    menuActionNamed(devices, "Built-in Microphone (Default)")->trigger();
    EXPECT_FALSE(f.devices.selectedInputDevice());
    EXPECT_FALSE(f.settings.value(SettingsKeys::preferredAudioInputDeviceID));
    EXPECT_FALSE(f.settings.value(SettingsKeys::preferredAudioInputDeviceUID));
    EXPECT_TRUE(menuItems(devices)[0].checked);
}

TEST(MenuBarPickersTest, DeviceLabels)
{
    const AudioInputDevice usb{.id = 3, .name = "USB Audio", .deviceID = 3, .uid = "usb"};
    struct Case {
        QList<AudioInputDevice> devices;
        std::optional<AudioInputDevice> selected;
        MenuBarAudioDevicePicker::Label submenu;
        MenuBarAudioDevicePicker::Label systemItem;
    };
    // A list without a default device is treated like an empty one: with only the USB device
    // present, both labels stay generic. In the last row the submenu names the chosen device while
    // the first entry goes on naming the system's default, since choosing a device does not change
    // that.
    const Case cases[] = {
        {{}, std::nullopt, {"System Default", "mic"}, {"System Default", "gearshape"}},
        {{usb}, std::nullopt, {"System Default", "mic"}, {"System Default", "gearshape"}},
        {{usb, builtInMicrophone}, std::nullopt, {"Built-in Microphone", "laptopcomputer"},
            {"Built-in Microphone (Default)", "laptopcomputer"}},
        {{usb, builtInMicrophone}, usb, {"USB Audio", "mic"}, {"Built-in Microphone (Default)", "laptopcomputer"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MenuBarAudioDevicePicker::submenuLabel(c.devices, c.selected), c.submenu)
            << qPrintable(c.submenu.title);
        EXPECT_EQ(MenuBarAudioDevicePicker::systemDefaultItem(c.devices), c.systemItem)
            << qPrintable(c.systemItem.title);
    }
}

// Collects the symbols from two sides, by making each device the one in use and by walking the
// finished menu, and requires an image for each one found.
TEST(MenuBarPickersTest, EverySymbolTheMenusShowIsDrawn)
{
    PickerMenuFixture f;
    auto& context = f.container.mainContext();
    for (SystemModeDescriptor descriptor : SystemModeDescriptor::allCases())
        context.insert(TranscriptionMode::systemMode(descriptor));
    context.save();
    f.build();
    // One device for each kind of symbol the device names lead to.
    QList<AudioInputDevice> devices;
    for (const char* name : {"AirPods Pro", "AirPods", "Headset", "MacBook Pro Microphone", "Blue Yeti", "Shure SM58",
             "Focusrite Scarlett 2i2", "Logitech BRIO", "Something Else"}) {
        // The ids run from 1 to 9, so the default id 1 in the snapshot is the first device.
        const auto id = quint32(devices.size() + 1);
        devices.append({.id = id, .name = name, .deviceID = id, .uid = QStringLiteral("device-%1").arg(id)});
    }
    f.source->setSnapshot({devices, 1});
    emit f.menu->menu()->aboutToShow();
    // The two extra entries are the system default and its separator.
    ASSERT_TRUE(waitUntil([&] { return f.menu->deviceMenu()->actions().size() == devices.size() + 2; }));

    QSet<QString> symbols;
    // Each device's symbol is the submenu's own while it is the one in use.
    for (const AudioInputDevice& device : std::as_const(devices)) {
        // The pickers' entries carry no symbols, so a device's symbol can be seen only on the
        // submenu itself, and only while that device is selected.
        f.devices.selectInputDevice(device);
        const QString symbol = symbolName(f.menu->deviceMenu()->menuAction());
        EXPECT_TRUE(SymbolIcons::resolves(symbol)) << qPrintable(symbol);
        symbols.insert(symbol);
    }
    // A list of menus still to visit takes the place of recursion: each is taken from the front,
    // and the submenus found in it are added at the end. The loop ends when no menu is left.
    QList<QMenu*> menus{f.menu->menu()};
    while (!menus.isEmpty()) {
        for (QAction* action : menus.takeFirst()->actions()) {
            if (action->menu())
                menus.append(action->menu());
            // Separators and the pickers' entries name no symbol and are passed over. Where a
            // symbol is named, it must resolve and the entry must also carry an icon.
            const QString symbol = symbolName(action);
            if (symbol.isEmpty())
                continue;
            symbols.insert(symbol);
            EXPECT_TRUE(SymbolIcons::resolves(symbol)) << qPrintable(symbol);
            EXPECT_FALSE(action->icon().isNull()) << qPrintable(action->text());
        }
    }
    // The devices' symbols, the entries' and the mode submenu's own (the pickers' items show a check mark, no
    // image).
    EXPECT_GE(symbols.size(), 14) << qPrintable(QStringList(symbols.begin(), symbols.end()).join(' '));
}

namespace {

// How far a pixel stands from the menu's background, in lightness.
int pickerInk(const QImage& image, int x, int y, const QColor& background)
{
    // Lightness runs from 0 to 255. The absolute difference works for dark text on a light ground
    // and for the reverse.
    return std::abs(QColor(image.pixel(x, y)).lightness() - background.lightness());
}

// The pixels of the check column, the row's first square before its text, that stand out of the background; clear
// of the menu's frame, which the first and last rows touch.
int pickerMarkInk(QMenu& menu, const QImage& image, QAction* action, const QColor& background)
{
    // The column is taken to be as wide as the row is high. A row 24 high at the origin is
    // searched from x 2 to 23 and from y 3 to 20, and a pixel counts when its lightness differs
    // from the background's by more than 80, which leaves out faint blending.
    const QRect row = menu.actionGeometry(action);
    int ink = 0;
    for (int x = row.left() + 2; x < row.left() + row.height(); ++x)
        for (int y = row.top() + 3; y < row.bottom() - 2; ++y)
            ink += pickerInk(image, x, y, background) > 80;
    return ink;
}

// The colour of the row's pixel that stands out of the background the most: its text's.
QColor pickerStrongest(const QImage& image, const QRect& row, const QColor& background)
{
    // Starting from the background makes the first distance 0, so a row with nothing drawn in it
    // returns the background colour itself. That then fails the dark scheme's comparison instead
    // of passing unseen.
    QColor strongest = background;
    for (int x = row.left(); x <= row.right(); ++x)
        for (int y = row.top(); y <= row.bottom(); ++y)
            if (pickerInk(image, x, y, background) > std::abs(strongest.lightness() - background.lightness()))
                strongest = QColor(image.pixel(x, y));
    return strongest;
}

} // namespace

TEST(MenuBarPickersTest, TheEntryInUseIsMarkedByACheckMarkInTheSchemesColours)
{
    PickerMenuFixture f;
    auto& context = f.container.mainContext();
    for (SystemModeDescriptor descriptor : SystemModeDescriptor::allCases())
        context.insert(TranscriptionMode::systemMode(descriptor));
    context.save();
    FakeModeSelection selection;
    f.build();
    // Without a selection the mode entries are disabled and the choice further down would have no
    // effect.
    f.menu->setTranscriptionModeSelection(&selection);
    f.source->setSnapshot({{builtInMicrophone, shureMicrophone}, builtInMicrophone.deviceID});
    emit f.menu->menu()->aboutToShow();
    ASSERT_TRUE(waitUntil([&] { return f.menu->deviceMenu()->actions().size() == 4; }));
    // Neither choice is the first entry of its submenu, so a mark that merely sat at the top would
    // not satisfy the checks.
    menuActionNamed(f.menu->deviceMenu(), "Shure MV7")->trigger();
    QList<QAction*> modes = f.menu->modeMenu()->actions();
    ASSERT_GE(modes.size(), 2);
    modes[1]->trigger();

    // The same menus are drawn twice with only the palette changed, so a colour or mark kept from
    // the light pass would show up in the dark one.
    for (const bool dark : {false, true}) {
        f.menu->setPalette(AppScenes::palette(dark ? AppScenes::ColorScheme::dark : AppScenes::ColorScheme::light));
        const char* scheme = dark ? "dark" : "light";
        QList<QImage> drawn;
        // The order matters below: index 1 is the device submenu and index 2 the mode submenu. The
        // palette was set on the controller alone, so the drawings also show whether it reaches
        // the submenus.
        for (QMenu* menu : {f.menu->menu(), f.menu->deviceMenu(), f.menu->modeMenu()})
            drawn << test::menuDrawing(*menu);
        for (QMenu* menu : {f.menu->deviceMenu(), f.menu->modeMenu()}) {
            const QImage& image = drawn[menu == f.menu->deviceMenu() ? 1 : 2];
            // The background is measured and not taken from the palette, so the later comparisons
            // rest on what was really painted. Its lightness then has to fit the scheme.
            const QColor background = test::mostCommonColour(image);
            EXPECT_EQ(background.lightnessF() < 0.4, dark) << scheme << ": " << qPrintable(menu->accessibleName());
            int marked = 0;
            for (QAction* action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                const int ink = pickerMarkInk(*menu, image, action, background);
                // The check mark beside the entry in use and nothing beside the others: an image there would
                // stand in the mark's place, framed, and read as one more picture.
                if (action->isChecked()) {
                    ++marked;
                    EXPECT_GT(ink, 6) << scheme << ": no mark beside " << qPrintable(action->text());
                } else {
                    EXPECT_EQ(ink, 0) << scheme << ": something is drawn beside " << qPrintable(action->text());
                }
                // The entry's name in the scheme's text colour: the row's strongest ink is lighter than the
                // background on the dark scheme, darker on the light one.
                const QColor strongest = pickerStrongest(image, menu->actionGeometry(action), background);
                // Compares two truth values, so one line serves both schemes: text lighter than
                // its background is required when dark is true and refused when it is false.
                EXPECT_EQ(strongest.lightness() > background.lightness(), dark)
                    << scheme << ": " << qPrintable(action->text()) << " drawn in " << qPrintable(strongest.name())
                    << " on " << qPrintable(background.name());
            }
            // The loop above accepts whatever entries are checked, so a menu with no mark or with
            // two would pass without this count.
            EXPECT_EQ(marked, 1) << scheme << ": " << qPrintable(menu->accessibleName());
        }
        // The menu with its two submenus side by side, when pictures are asked for.
        if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR"); !folder.isEmpty()) {
            // Adds 8 pixels of gap for each image and 8 more at the end. Images 100, 120 and 140
            // wide make 384 + 8 = 392; they are drawn at x 8, 116 and 244, and the last ends at
            // 384, which leaves the same margin on the right.
            int width = 0;
            int height = 0;
            for (const QImage& image : drawn) {
                width += image.width() + 8;
                height = std::max(height, image.height());
            }
            QImage picture(width + 8, height + 16, QImage::Format_RGB32);
            picture.fill(dark ? QColor(0x20, 0x20, 0x20) : QColor(0xd8, 0xd8, 0xd8));
            QPainter painter(&picture);
            int x = 8;
            for (const QImage& image : drawn) {
                painter.drawImage(x, 8, image);
                x += image.width() + 8;
            }
            // Painting is ended before the picture is saved, so the image is complete and no
            // longer in use by the painter.
            painter.end();
            EXPECT_TRUE(picture.save(QDir(folder).filePath(QStringLiteral("tray-menu-%1.png").arg(scheme))));
        }
    }
}
