#pragma once

namespace orvix {

// What Qt WebEngine needs before the application object exists, said without loading it: the engine's library is
// loaded by its QML plugin when a QML file first imports QtWebEngine, and its processes start when a window first
// shows a web view. Qt Quick shares its OpenGL contexts (which the engine draws into) and draws through OpenGL,
// unless it was told to draw in software (useSceneGraphRendererForThisMachine, QT_QUICK_BACKEND), where the engine
// composites in software and the shared context is one that is never created.
// The sandbox as chooseWebEngineSandbox says, for this process; the pages on the accessibility bus.
void prepareWebEngineEnvironment();
// Chromium refuses to run as root inside its sandbox: as root, and only then, the sandbox is switched off; an
// ordinary user's engine always keeps it, even when the environment it was started from said otherwise.
void chooseWebEngineSandbox(bool runningAsRoot);

} // namespace orvix
