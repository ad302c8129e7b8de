#include "SceneGraphRenderer.h"

#include <QDir>
#include <QFileInfo>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace orvix {

namespace {

// Mesa's reading of a boolean variable: "1", "true", "y" and "yes" in any case are true.
bool mesaTrue(const QString& value)
{
    const QString lower = value.trimmed().toLower();
    return lower == u"1" || lower == u"true" || lower == u"y" || lower == u"yes";
}

bool softwareGalliumDriver(const QString& value)
{
    const QString lower = value.trimmed().toLower();
    return lower == u"llvmpipe" || lower == u"softpipe" || lower == u"swr";
}

// Kernel drivers whose render nodes have no hardware to draw with: Mesa rasterises in software over them.
bool virtualDriver(const QString& driver)
{
    return driver == u"vgem";
}

} // namespace

SceneGraphRenderer chooseSceneGraphRenderer(
    const QProcessEnvironment& environment, const QStringList& renderNodeDrivers)
{
    for (const char* chosen : {"QT_QUICK_BACKEND", "QMLSCENE_DEVICE", "QSG_RHI_BACKEND"}) {
        if (!environment.value(QString::fromLatin1(chosen)).trimmed().isEmpty())
            return SceneGraphRenderer::platformDefault;
    }
    // Native Wayland windows: asked for, or Qt's own choice in a Wayland session when no platform is named.
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (platform.contains(u"wayland", Qt::CaseInsensitive)
        || (platform.isEmpty()
            && (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
                || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == u"wayland")))
        return SceneGraphRenderer::platformDefault;
    if (mesaTrue(environment.value(QStringLiteral("LIBGL_ALWAYS_SOFTWARE")))
        || softwareGalliumDriver(environment.value(QStringLiteral("GALLIUM_DRIVER"))))
        return SceneGraphRenderer::software;
    for (const QString& driver : renderNodeDrivers) {
        if (!virtualDriver(driver))
            return SceneGraphRenderer::platformDefault;
    }
    return SceneGraphRenderer::software;
}

QStringList renderNodeDrivers(const QString& deviceFolder, const QString& classFolder)
{
    QStringList drivers;
    const QStringList nodes = QDir(deviceFolder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    for (const QString& node : nodes) {
        const QFileInfo driver(QDir(classFolder).filePath(node + QStringLiteral("/device/driver")));
        drivers << (driver.isSymLink() ? QFileInfo(driver.symLinkTarget()).fileName() : QString());
    }
    return drivers;
}

SceneGraphRenderer useSceneGraphRendererForThisMachine()
{
    const SceneGraphRenderer renderer
        = chooseSceneGraphRenderer(QProcessEnvironment::systemEnvironment(), renderNodeDrivers());
    if (renderer == SceneGraphRenderer::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return renderer;
}

bool sceneGraphDrawsInSoftware()
{
    // Qt's own order: the backend the code set, then the legacy variable, then QT_QUICK_BACKEND.
    QString backend = QQuickWindow::sceneGraphBackend();
    if (backend.isEmpty())
        backend = qEnvironmentVariable("QMLSCENE_DEVICE");
    if (backend.isEmpty())
        backend = qEnvironmentVariable("QT_QUICK_BACKEND");
    return backend == u"software";
}

} // namespace orvix
