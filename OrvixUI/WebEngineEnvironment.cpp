#include "WebEngineEnvironment.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include <unistd.h>

namespace orvix {

void chooseWebEngineSandbox(bool runningAsRoot)
{
    // The variable rather than Chromium's --no-sandbox argument, which Qt WebEngine does not hand on to every
    // process of the engine.
    if (runningAsRoot)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    else
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}

void prepareWebEngineEnvironment()
{
    chooseWebEngineSandbox(::geteuid() == 0);
    // Qt WebEngine leaves its pages out of the accessibility bus on Linux unless asked: the editors' text must
    // reach a screen reader like every other field. It costs only while assistive technology listens.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY"))
        qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
    // What the engine's own initialisation would say, which needs its library: a shared context that the
    // application object creates, and an OpenGL scene graph (a software one cannot show a web view).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGLRhi && api != QSGRendererInterface::VulkanRhi)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
}

} // namespace orvix
