#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace orvix {

// How Qt Quick draws this process's windows.
enum class SceneGraphRenderer {
    // Qt's own choice (OpenGL on Linux), or whatever the user's environment asked for.
    platformDefault,
    // Qt Quick's software renderer (QPainter over the windows' images).
    software,
};

// The renderer for a process started with `environment` on a machine whose render nodes (/dev/dri/renderD*) are
// driven by `renderNodeDrivers` (the kernel drivers' names, "" where a node's driver could not be read).
// OpenGL without a graphics card is Mesa's software rasteriser, whose libraries (LLVM among them) and buffers
// cost some 120 MB of memory to draw what Qt Quick's own software renderer draws with none of them; so Qt Quick
// draws in software where OpenGL could only be a software rasteriser: no render node, only virtual ones (vgem),
// or Mesa told to rasterise in software (LIBGL_ALWAYS_SOFTWARE, GALLIUM_DRIVER). Nothing is decided where the user
// chose a backend (QT_QUICK_BACKEND, QMLSCENE_DEVICE, QSG_RHI_BACKEND) or the windows are native Wayland ones
// (QT_QPA_PLATFORM names wayland, or names nothing in a Wayland session), whose layer-surface panels draw through
// OpenGL.
SceneGraphRenderer chooseSceneGraphRenderer(
    const QProcessEnvironment& environment, const QStringList& renderNodeDrivers);

// The kernel drivers of the render nodes in `deviceFolder`, read from `classFolder`'s entry of each node (its
// device's driver link); "" for a node whose driver cannot be read. Reading them loads no driver.
QStringList renderNodeDrivers(const QString& deviceFolder = QStringLiteral("/dev/dri"),
    const QString& classFolder = QStringLiteral("/sys/class/drm"));

// Applies chooseSceneGraphRenderer for this process, from its environment and this machine's render nodes; before
// the application object and before prepareWebEngineEnvironment(). Returns what it chose.
SceneGraphRenderer useSceneGraphRendererForThisMachine();

// Whether this process's windows will be drawn by Qt Quick's software renderer: as chosen in the code
// (QQuickWindow::setGraphicsApi, setSceneGraphBackend), or else by QMLSCENE_DEVICE or QT_QUICK_BACKEND.
bool sceneGraphDrawsInSoftware();

} // namespace orvix
