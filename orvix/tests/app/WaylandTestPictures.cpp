/*
 * Reads back what a sway session shows, as pixels and as window data. Screenshots come from
 * running grim, and the picture functions compare or blend them pixel by pixel with integer
 * arithmetic. The window queries each run swaymsg afresh and search the tree it prints, so an
 * answer holds for that moment only and callers poll for a state they expect. The last function
 * combines both test fixtures with such a poll.
 */
#include "app/WaylandTestPictures.h"

#include "TestSupport.h"
#include "TextFieldFixtureProcess.h"
#include "app/WaylandTestDevices.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace orvix::test {

QImage compositorScreenshot(const QTemporaryDir& dir)
{
    const QString path = dir.filePath(QStringLiteral("output.png"));
    // A picture from an earlier call has the same path; with it gone, whatever is read below was
    // written by this run.
    QFile::remove(path);
    if (QProcess::execute(QStringLiteral("grim"), {path}) != 0)
        return {};
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// The frame, shifted by `origin`, has to lie inside both `shown` and `under`, as the loop reads
// them without a bounds check.
int layerBlendDifference(
    const QImage& shown, const QImage& under, const QImage& frame, QPoint origin, QRect skipped, QPoint* at)
{
    int largest = 0;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            // `skipped` is in output coordinates, hence the shift. The default empty rectangle
            // contains no point, so nothing is left out.
            if (skipped.contains(origin + QPoint(x, y)))
                continue;
            const int before = largest;
            const QRgb source = frame.pixel(x, y);
            const QRgb below = under.pixel(origin.x() + x, origin.y() + y);
            const QRgb seen = shown.pixel(origin.x() + x, origin.y() + y);
            const int alpha = qAlpha(source);
            // The top colour is already multiplied by its alpha and is added whole; only the lower
            // one is scaled. With top 100, alpha 128 and bottom 200: 200 * 127 / 255 is 99, giving
            // 199.
            const auto blend
                = [alpha](int top, int bottom) { return std::min(255, top + bottom * (255 - alpha) / 255); };
            largest = std::max({largest, std::abs(blend(qRed(source), qRed(below)) - qRed(seen)),
                std::abs(blend(qGreen(source), qGreen(below)) - qGreen(seen)),
                std::abs(blend(qBlue(source), qBlue(below)) - qBlue(seen))});
            // Only a strict increase moves `at`, so it names the first pixel, row by row, with the
            // largest difference, and stays untouched when the pictures agree everywhere.
            if (at && largest > before)
                *at = origin + QPoint(x, y);
        }
    }
    return largest;
}

QImage layerBlendedOver(const QImage& under, const QImage& frame, QPoint origin)
{
    QImage blended = under.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QPoint place = origin + QPoint(x, y);
            // Parts of the frame that hang over the edge of the picture are dropped.
            if (!blended.rect().contains(place))
                continue;
            const QRgb source = frame.pixel(x, y);
            const QRgb below = blended.pixel(place);
            const int alpha = qAlpha(source);
            const auto blend
                = [alpha](int top, int bottom) { return std::min(255, top + bottom * (255 - alpha) / 255); };
            blended.setPixel(place,
                qRgb(blend(qRed(source), qRed(below)), blend(qGreen(source), qGreen(below)),
                    blend(qBlue(source), qBlue(below))));
        }
    }
    return blended;
}

int largestPictureChange(const QImage& a, const QImage& b, const QRect& frame)
{
    int largest = 0;
    // QRect's bottom and right are inclusive: a top of 10 and a height of 5 cover rows 10 to 14.
    // An empty rectangle runs no pass and gives 0.
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

namespace {

// The first node of sway's tree, from the last listed, that `wanted` accepts; an empty one when none does.
QJsonObject swayTreeNode(const std::function<bool(const QJsonObject&)>& wanted)
{
    QProcess tree;
    tree.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
    // Also false when swaymsg could not be started, so a missing program reads as no node found.
    if (!tree.waitForFinished(int(hangGuard.count())))
        return {};
    // The list serves as a stack, which makes the search depth first. Output that is not JSON
    // becomes one empty object without children, and the search ends there.
    QList<QJsonObject> nodes{QJsonDocument::fromJson(tree.readAllStandardOutput()).object()};
    while (!nodes.isEmpty()) {
        const QJsonObject node = nodes.takeLast();
        if (wanted(node))
            return node;
        // Floating windows hang under a key of their own; without it they would not be found.
        // Appended last, they are looked at before the tiled ones.
        for (const char* children : {"nodes", "floating_nodes"}) {
            for (const QJsonValue child : node.value(QLatin1String(children)).toArray())
                nodes.append(child.toObject());
        }
    }
    return {};
}

} // namespace

QString swayFocusedApplication()
{
    // A focused node without a textual `app_id`, such as an X client's window, gives an empty
    // string as well.
    return swayTreeNode([](const QJsonObject& node) { return node.value(QStringLiteral("focused")).toBool(); })
        .value(QStringLiteral("app_id"))
        .toString();
}

qint64 swayFocusedProcess()
{
    return swayTreeNode([](const QJsonObject& node) { return node.value(QStringLiteral("focused")).toBool(); })
        .value(QStringLiteral("pid"))
        .toInteger();
}

namespace {

// An absent `rect` or member reads as 0, so the empty node of a failed search becomes an empty
// rectangle at 0,0.
QRect swayNodeFrame(const QJsonObject& node)
{
    const QJsonObject rect = node.value(QStringLiteral("rect")).toObject();
    return QRect(rect.value(QStringLiteral("x")).toInt(), rect.value(QStringLiteral("y")).toInt(),
        rect.value(QStringLiteral("width")).toInt(), rect.value(QStringLiteral("height")).toInt());
}

} // namespace

QRect swayWindowFrame(const QString& appId)
{
    return swayNodeFrame(
        swayTreeNode([&appId](const QJsonObject& node) { return node.value(QStringLiteral("app_id")) == appId; }));
}

QRect swayXWindowFrame(const QString& title)
{
    return swayNodeFrame(swayTreeNode([&title](const QJsonObject& node) {
        // A native window may carry the same title; the shell tells them apart.
        return node.value(QStringLiteral("shell")) == QLatin1String("xwayland")
            && node.value(QStringLiteral("name")) == title;
    }));
}

QString startNativeFieldWithTheKeyboard(CompositorKeyboard& keyboard, TextFieldFixtureProcess& field)
{
    if (!keyboard.start())
        return QStringLiteral("the keyboard fixture did not start");
    // A copy for the child alone: this process keeps its own platform setting. It has to be in
    // place before the start, when QProcess hands the environment over.
    QProcessEnvironment native = QProcessEnvironment::systemEnvironment();
    native.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    field.process.setProcessEnvironment(native);
    if (!field.start())
        return QStringLiteral("the field did not start");
    // A started process need not have the focus yet, and keys pressed before then would go to
    // another window.
    if (!waitUntil([] { return swayFocusedApplication() == QLatin1String("orvix_platformTests"); }))
        return QStringLiteral("the compositor did not focus the field's window");
    return {};
}

} // namespace orvix::test
