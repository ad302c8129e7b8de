#include "ApplicationUpdater.h"
#include "TestSupport.h"
#include "assistant/ConversationSession.h"
#include "capture/InputDeviceSelection.h"
#include "modes/SystemModeDescriptor.h"
#include "modes/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UserDefaults.h"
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
#include <QDir>

#include <gtest/gtest.h>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

std::shared_ptr<TranscriptionMode> pickerMode(QString name, std::optional<QString> icon = {},
    std::optional<TranscriptionModeKind> kind = TranscriptionModeKind(TranscriptionModeKind::user))
{
    return TranscriptionMode::make({.name = std::move(name), .icon = std::move(icon), .kind = kind});
}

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
        active = std::move(mode);
        emit activeTranscriptionModeChanged();
    }
};

struct MenuItem {
    QString text;
    QString symbol;
    bool checked = false;
    bool operator==(const MenuItem&) const = default;
};

std::ostream& operator<<(std::ostream& os, const MenuItem& item)
{
    return os << qPrintable(item.text) << " [" << qPrintable(item.symbol) << "]" << (item.checked ? " ✓" : "");
}

QList<MenuItem> menuItems(QMenu* menu)
{
    QList<MenuItem> list;
    for (QAction* action : menu->actions())
        list.append(action->isSeparator() ? MenuItem{"—", {}, false}
                                          : MenuItem{action->text(), symbolName(action), action->isChecked()});
    return list;
}

QAction* menuActionNamed(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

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
    test::TempDir dir;
    store::ModelContainer container{{{1, 0, 0},
                                        store::Schema::of<AudioRecording, Transcript, TranscriptionMode, ToolDefinition,
                                            ConversationSession, ConversationMessage, Speaker, SpeakerSegment>()},
        store::ModelConfiguration::file(QDir(dir.path()).filePath("modes.store"))};
    std::unique_ptr<MenuBarController> menu;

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
    EXPECT_EQ(f.menu->menu()->actions()[5]->menu(), f.menu->deviceMenu());
    EXPECT_EQ(f.menu->menu()->actions()[6]->menu(), f.menu->modeMenu());
    EXPECT_EQ(symbolName(f.menu->deviceMenu()->menuAction()), "mic");
    EXPECT_EQ(symbolName(f.menu->modeMenu()->menuAction()), "app.dashed");
    EXPECT_EQ(f.menu->deviceMenu()->accessibleName(), "Device");
    EXPECT_EQ(f.menu->modeMenu()->accessibleName(), "Mode");
}

TEST(MenuBarPickersTest, ModesFromTheStoreFileFilteredOrderedAndChosen)
{
    PickerMenuFixture f;
    auto& context = f.container.mainContext();
    const auto gamma = pickerMode("gamma");
    const auto beta = pickerMode("beta", "envelope");
    const auto digest = pickerMode("Digest", "doc.text", TranscriptionModeKind::summarizer);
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
    selection.active = gamma;
    f.menu->setTranscriptionModeSelection(&selection);
    EXPECT_EQ(menuItems(f.menu->modeMenu()),
        (QList<MenuItem>{{"gamma", "", true}, {"Alpha", ""}, {"beta", ""}, {"legacy", ""}}));
    // The mark is a check mark: one exclusive group, no images (a checked item's image would stand in for it).
    QActionGroup* group = f.menu->modeMenu()->actions().first()->actionGroup();
    ASSERT_TRUE(group);
    EXPECT_TRUE(group->isExclusive());
    for (QAction* action : f.menu->modeMenu()->actions()) {
        EXPECT_TRUE(action->isCheckable()) << qPrintable(action->text());
        EXPECT_EQ(action->actionGroup(), group) << qPrintable(action->text());
        EXPECT_TRUE(action->icon().isNull()) << qPrintable(action->text());
    }
    EXPECT_EQ(f.menu->modeMenu()->title(), "gamma");
    EXPECT_EQ(symbolName(f.menu->modeMenu()->menuAction()), "app.dashed");

    menuActionNamed(f.menu->modeMenu(), "beta")->trigger();
    ASSERT_EQ(selection.calls.size(), 1);
    EXPECT_EQ(selection.calls[0].first, beta); // the store's own record
    EXPECT_TRUE(selection.calls[0].second) << "a choice from the menu is the user's";
    EXPECT_EQ(menuItems(f.menu->modeMenu()),
        (QList<MenuItem>{{"beta", "", true}, {"Alpha", ""}, {"gamma", ""}, {"legacy", ""}}));
    EXPECT_EQ(f.menu->modeMenu()->title(), "beta");
    EXPECT_EQ(symbolName(f.menu->modeMenu()->menuAction()), "envelope");

    // An active summarizer marks nothing, is not listed, and leaves the submenu titled "Mode".
    selection.setActive(digest);
    for (const MenuItem& item : menuItems(f.menu->modeMenu()))
        EXPECT_FALSE(item.checked) << item;
    EXPECT_EQ(f.menu->modeMenu()->actions().size(), 4);
    EXPECT_EQ(f.menu->modeMenu()->title(), "Mode");

    // The list follows the store; names compare plainly, so "Zed" comes before "beta".
    context.insert(pickerMode("Zed"));
    context.remove(gamma);
    context.save();
    EXPECT_EQ(
        menuItems(f.menu->modeMenu()), (QList<MenuItem>{{"Alpha", ""}, {"Zed", ""}, {"beta", ""}, {"legacy", ""}}));
}

TEST(MenuBarPickersTest, DeviceSubmenuListsChoosesAndKeepsTheChoice)
{
    PickerMenuFixture f;
    f.build();
    QMenu* devices = f.menu->deviceMenu();
    // Nothing read yet: only the system default, which is the choice.
    EXPECT_EQ(menuItems(devices), (QList<MenuItem>{{"System Default", "gearshape", true}, {"—", ""}}));
    EXPECT_EQ(devices->title(), "System Default");

    f.source->setSnapshot({{builtInMicrophone, shureMicrophone}, builtInMicrophone.deviceID});
    emit f.menu->menu()->aboutToShow(); // opening the menu reads the devices again
    ASSERT_TRUE(waitUntil([&] { return devices->actions().size() == 4; }));
    EXPECT_EQ(menuItems(devices),
        (QList<MenuItem>{{"Built-in Microphone (Default)", "laptopcomputer", true}, {"—", ""},
            {"Built-in Microphone", "laptopcomputer"}, {"Shure MV7", "mic.fill"}}));
    // The label names the device in use: the system's default while the user chose none.
    EXPECT_EQ(devices->title(), "Built-in Microphone");
    EXPECT_EQ(symbolName(devices->menuAction()), "laptopcomputer");

    menuActionNamed(devices, "Shure MV7")->trigger();
    EXPECT_EQ(f.devices.selectedInputDevice(), shureMicrophone);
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
        const auto id = quint32(devices.size() + 1);
        devices.append({.id = id, .name = name, .deviceID = id, .uid = QStringLiteral("device-%1").arg(id)});
    }
    f.source->setSnapshot({devices, 1});
    emit f.menu->menu()->aboutToShow();
    ASSERT_TRUE(waitUntil([&] { return f.menu->deviceMenu()->actions().size() == devices.size() + 2; }));

    QSet<QString> symbols;
    QList<QMenu*> menus{f.menu->menu()};
    while (!menus.isEmpty()) {
        for (QAction* action : menus.takeFirst()->actions()) {
            if (action->menu())
                menus.append(action->menu());
            const QString symbol = symbolName(action);
            if (symbol.isEmpty())
                continue;
            symbols.insert(symbol);
            EXPECT_TRUE(SymbolIcons::resolves(symbol)) << qPrintable(symbol);
            EXPECT_FALSE(action->icon().isNull()) << qPrintable(action->text());
        }
    }
    // The devices' symbols, the entries' and the mode submenu's own (its items show a check mark, no image).
    EXPECT_GE(symbols.size(), 14) << qPrintable(QStringList(symbols.begin(), symbols.end()).join(' '));
}
