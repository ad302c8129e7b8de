/*
 * Fills the microphone submenu from an InputDeviceSelection and hands the user's choice back to
 * it. The constructor calls rebuild once, and after that each change of the device list or of the
 * selection redraws title, image and items from scratch. A click stores nothing here: it calls
 * selectInputDevice, and the redraw follows from selectedInputDeviceChanged. The selection and the
 * menu are held by reference, so both must stay valid for as long as rebuild or refresh can run.
 */
#include "tray/MenuBarAudioDevicePicker.h"

#include "capture/InputDeviceSelection.h"
#include "logging/AppLogger.h"
#include "tray/MenuSymbols.h"

#include <QActionGroup>
#include <QMenu>

namespace orvix {

namespace {

const Logger& devicePickerLog()
{
    static const Logger logger(QStringLiteral("MenuBarAudioDevicePicker"));
    return logger;
}

// The result points into the caller's list, so it must not be kept beyond that list. Null when no
// device is flagged; the first one wins when several are.
const AudioInputDevice* firstDefaultDevice(const QList<AudioInputDevice>& devices)
{
    const auto it = std::find_if(devices.begin(), devices.end(), [](const auto& d) { return d.isDefault; });
    return it == devices.end() ? nullptr : &*it;
}

} // namespace

MenuBarAudioDevicePicker::MenuBarAudioDevicePicker(InputDeviceSelection& devices, QMenu& menu, QObject* parent)
    : QObject(parent)
    , m_devices(devices)
    , m_menu(menu)
{
    connect(&m_devices, &InputDeviceSelection::availableInputDevicesChanged, this, &MenuBarAudioDevicePicker::rebuild);
    connect(&m_devices, &InputDeviceSelection::selectedInputDeviceChanged, this, &MenuBarAudioDevicePicker::rebuild);
    rebuild();
}

void MenuBarAudioDevicePicker::refresh()
{
    // Not awaited: the picker shows the list it has and follows the new one when it lands.
    m_devices.refreshInputDevices();
}

MenuBarAudioDevicePicker::Label MenuBarAudioDevicePicker::submenuLabel(
    const QList<AudioInputDevice>& devices, const std::optional<AudioInputDevice>& selected)
{
    const AudioInputDevice* device = selected ? &*selected : firstDefaultDevice(devices);
    if (!device)
        return {QStringLiteral("System Default"), QStringLiteral("mic")};
    return {device->name, device->iconName()};
}

MenuBarAudioDevicePicker::Label MenuBarAudioDevicePicker::systemDefaultItem(const QList<AudioInputDevice>& devices)
{
    if (const AudioInputDevice* device = firstDefaultDevice(devices))
        return {tr("%1 (Default)").arg(device->name), device->iconName()};
    return {QStringLiteral("System Default"), QStringLiteral("gearshape")};
}

void MenuBarAudioDevicePicker::rebuild()
{
    const QList<AudioInputDevice>& devices = m_devices.availableInputDevices();
    const std::optional<AudioInputDevice>& selected = m_devices.selectedInputDevice();

    const Label label = submenuLabel(devices, selected);
    m_menu.setTitle(label.title);
    setSymbol(m_menu.menuAction(), label.symbol);

    // Choosing a device can lead back here through selectedInputDeviceChanged while the clicked
    // action is still delivering triggered, so the old group is released with deleteLater rather
    // than deleted on the spot.
    clearMenuLater(m_menu);
    if (m_group)
        m_group->deleteLater();
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    auto addItem = [&](const Label& item, const std::optional<AudioInputDevice>& value) {
        QAction* action = m_menu.addAction(item.title);
        // No image beside the name, as in the mode picker: the check mark stands where it would, and it is what
        // tells the device in use. The submenu's own title shows the device's image.
        action->setCheckable(true);
        // An empty value is the system default item, checked when nothing is selected. With
        // devices A and B and B selected, the default item and A get false and B gets true. A
        // selected device that is absent from the list leaves no item checked, though the title
        // still names it.
        action->setChecked(value ? selected && *selected == *value : !selected);
        m_group->addAction(action);
        // The value is captured by copy, since the list it came from may have been replaced by the
        // time of the click.
        connect(action, &QAction::triggered, this, [this, value] {
            if (value)
                devicePickerLog().info(QStringLiteral("🎤 User selected input device from menu: ") + value->name);
            else
                devicePickerLog().info(QStringLiteral("🎤 User selected system default input device from menu"));
            m_devices.selectInputDevice(value);
        });
    };
    addItem(systemDefaultItem(devices), std::nullopt);
    m_menu.addSeparator();
    for (const AudioInputDevice& device : devices)
        addItem({device.name, device.iconName()}, device);
    emit changed();
}

} // namespace orvix
