#pragma once

#include "AudioInputDevices.h"

#include <QObject>
#include <QPointer>

class QActionGroup;
class QMenu;

namespace orvix {

class InputDeviceSelection;

// The tray's microphone submenu: labelled with the current microphone, it offers the system default,
// then every input device; choosing one hands it to the recording service, which keeps the choice.
class MenuBarAudioDevicePicker : public QObject {
    Q_OBJECT
public:
    MenuBarAudioDevicePicker(InputDeviceSelection& devices, QMenu& menu, QObject* parent = nullptr);

    // Reads the devices again in the background; the submenu follows when the list lands. The menu calls
    // it each time it opens.
    void refresh();

    struct Label {
        QString title;
        QString symbol;
        bool operator==(const Label&) const = default;
    };
    // The submenu's label: the chosen device, else the system's default device, else "System Default".
    static Label submenuLabel(const QList<AudioInputDevice>& devices, const std::optional<AudioInputDevice>& selected);
    // The first item, which stands for "follow the system default".
    static Label systemDefaultItem(const QList<AudioInputDevice>& devices);

signals:
    void changed();

private:
    void rebuild();

    InputDeviceSelection& m_devices;
    QMenu& m_menu;
    QPointer<QActionGroup> m_group;
};

} // namespace orvix
