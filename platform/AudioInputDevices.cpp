/*
 * Picks a symbol name for an input device by scanning a fixed, ordered word table against the
 * device's name.
 */
#include "AudioInputDevices.h"

#include <utility>

namespace orvix {

// Since the first hit ends the scan, a row's position matters as much as its word: "Logitech USB
// Headset" contains "headset", "logitech" and "usb", and gets "headphones" because that row stands
// first.
QString AudioInputDevice::iconName() const
{
    // Word and image, in order: the first word found wins, so the specific names stand before the
    // generic words ("shure mv7" before "shure", "macbook" before "microphone").
    static const std::pair<const char*, const char*> words[] = {
        {"airpods pro", "airpodspro"},
        {"airpods", "airpods"},
        {"beats", "headphones"},
        {"headphones", "headphones"},
        {"headset", "headphones"},
        {"macbook", "laptopcomputer"},
        {"mac studio", "laptopcomputer"},
        {"imac", "laptopcomputer"},
        {"mac mini", "laptopcomputer"},
        {"built-in", "laptopcomputer"},
        {"blue yeti", "mic.fill"},
        {"yeti", "mic.fill"},
        {"snowball", "mic.fill"},
        {"hyperx", "mic.fill"},
        {"quadcast", "mic.fill"},
        {"elgato", "mic.fill"},
        {"wave", "mic.fill"},
        {"shure mv7", "mic.fill"},
        {"samson", "mic.fill"},
        {"rode usb", "mic.fill"},
        {"nt-usb", "mic.fill"},
        {"atr2100", "mic.fill"},
        {"podmic usb", "mic.fill"},
        {"shure", "mic"},
        {"rode", "mic"},
        {"audio-technica", "mic"},
        {"at2020", "mic"},
        {"sm7b", "mic"},
        {"neumann", "mic"},
        {"electro-voice", "mic"},
        {"ev re20", "mic"},
        {"focusrite", "hifispeaker"},
        {"scarlett", "hifispeaker"},
        {"apollo", "hifispeaker"},
        {"universal audio", "hifispeaker"},
        {"motu", "hifispeaker"},
        {"ssl", "hifispeaker"},
        {"behringer", "hifispeaker"},
        {"audient", "hifispeaker"},
        {"logitech", "video"},
        {"brio", "video"},
        {"c920", "video"},
        {"webcam", "video"},
        {"camera", "video"},
        {"usb", "mic"},
        {"condenser", "mic"},
        {"microphone", "mic"},
    };
    // Only the device name is folded, so the table's words must be written in lower case; one with
    // a capital would never match.
    const QString lower = name.toLower();
    for (const auto& [word, icon] : words) {
        // Matches anywhere in the name, even inside a longer word, so a short new entry can catch
        // unrelated devices.
        if (lower.contains(QLatin1StringView(word)))
            return QString::fromLatin1(icon);
    }
    // Reached when no word occurs in the name, an empty name included.
    return QStringLiteral("waveform");
}

} // namespace orvix
