#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

class QTemporaryDir;

namespace orvix::test {
struct CompositorKeyboard;
struct TextFieldFixtureProcess;
} // namespace orvix::test

namespace orvix::test {

// What the compositor shows on its output now (grim's picture, saved in `dir`); a null image where it cannot say.
QImage compositorScreenshot(const QTemporaryDir& dir);

// The largest difference of one channel between what the output shows over a panel and the panel's own frame
// (premultiplied, at scale 1) laid over what the output showed there without it, leaving out the output pixels
// within `skipped` (the pointer's own picture, which the compositor draws over everything); `at`, where given, is
// where the largest lies. The blend saturates as the compositor's does: an anti-aliased edge of Qt Quick's may hand
// over a colour above its alpha.
int layerBlendDifference(const QImage& shown, const QImage& under, const QImage& frame, QPoint origin,
    QRect skipped = {}, QPoint* at = nullptr);

// What the output would show with a panel's frame (premultiplied, at scale 1, its top left at `origin`) laid over
// `under`, blended as `layerBlendDifference` blends.
QImage layerBlendedOver(const QImage& under, const QImage& frame, QPoint origin);

// The largest difference of one channel between two pictures over `frame`.
int largestPictureChange(const QImage& a, const QImage& b, const QRect& frame);

// The application id of the window sway has given the keyboard, empty for none.
QString swayFocusedApplication();

// The process of the window sway has given the keyboard, 0 for none.
qint64 swayFocusedProcess();

// The frame sway gives the window of an application on the output; empty where it shows none.
QRect swayWindowFrame(const QString& appId);

// The frame sway gives an X client's window (XWayland's) of that title; empty where its tree holds none.
QRect swayXWindowFrame(const QString& title);

// The keyboard fixture started, and the text field fixture as a native Wayland client with sway's keyboard focus;
// why not, empty when both are.
QString startNativeFieldWithTheKeyboard(CompositorKeyboard& keyboard, TextFieldFixtureProcess& field);

} // namespace orvix::test
