#pragma once

namespace orvix {

// What Qt WebEngine's Chromium reads from the environment, set before the application object exists (the
// engine itself starts only when a window first shows a web view). Chromium refuses to run as root inside its
// sandbox: as root, and only then, the sandbox is switched off; an ordinary user's engine always keeps it, even
// when the environment it was started from said otherwise.
void prepareWebEngineEnvironment();
// The same, for a process that runs as root or not.
void prepareWebEngineEnvironment(bool runningAsRoot);

} // namespace orvix
