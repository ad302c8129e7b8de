#include "WebEngineEnvironment.h"

#include "SceneGraphRenderer.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

#include <unistd.h>

// Qt's own setter of the context that every context is made sharing with (QtGui exports it for Qt Quick and Qt
// WebEngine; its declaration is in a private header).
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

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
    // Where Qt Quick draws in software the engine composites its pages in software too (its OpenGL off), into
    // images the scene graph draws. It still reads the shared context's format as it starts, but the context that
    // Qt would make for the attribute would load the OpenGL driver at the application object's construction, which
    // drawing in software spares (some 60 MB with Mesa's software rasteriser): a context that is never created is
    // shared instead, and Qt keeps the one it is given.
    if (sceneGraphDrawsInSoftware()) {
        static QOpenGLContext* const neverCreated = new QOpenGLContext;
        qt_gl_set_global_share_context(neverCreated);
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return;
    }
    // What the engine's own initialisation would say, which needs its library: a shared context that the
    // application object creates, and an OpenGL scene graph.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    const QSGRendererInterface::GraphicsApi api = QQuickWindow::graphicsApi();
    if (api != QSGRendererInterface::OpenGLRhi && api != QSGRendererInterface::VulkanRhi)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGLRhi);
}

} // namespace orvix
