#include "WebEngineEnvironment.h"

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

namespace orvix {

void prepareWebEngineEnvironment()
{
    prepareWebEngineEnvironment(::geteuid() == 0);
}

void prepareWebEngineEnvironment(bool runningAsRoot)
{
    // The variable rather than Chromium's --no-sandbox argument, which Qt WebEngine does not hand on to every
    // process of the engine.
    if (runningAsRoot)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    else
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}

} // namespace orvix
