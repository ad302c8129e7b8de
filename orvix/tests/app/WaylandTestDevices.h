#pragma once

#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QPoint>
#include <QProcess>
#include <QSize>

#include <memory>

namespace orvix::test {

// The platform tests' keyboard fixture: a keyboard the compositor takes for the user's.
struct CompositorKeyboard {
    QProcess process;
    bool start()
    {
        process.setProgram(
            QDir(qEnvironmentVariable("ORVIX_BINARY_DIR")).filePath(QStringLiteral("platform/orvix_platformTests")));
        process.setArguments({QStringLiteral("--wayland-keyboard-fixture")});
        process.start();
        return process.waitForStarted(int(test::hangGuard.count())) && answered("ready");
    }
    bool answered(const QByteArray& expected)
    {
        QByteArray line;
        waitUntil([&] {
            if (!process.canReadLine())
                process.waitForReadyRead(20);
            if (process.canReadLine())
                line = process.readLine().trimmed();
            return !line.isEmpty();
        });
        return line == expected;
    }
    bool key(unsigned evdevCode, bool down)
    {
        process.write((down ? "press " : "release ") + QByteArray::number(evdevCode) + "\n");
        return answered("done");
    }
    bool tap(unsigned evdevCode) { return key(evdevCode, true) && key(evdevCode, false); }
    ~CompositorKeyboard()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(int(test::hangGuard.count())))
            process.kill();
    }
};

// A pointer the compositor takes for a device of its seat (zwlr_virtual_pointer_v1), on a connection of the test's
// own: the headless compositor has none. Each call returns once the compositor has handled it.
class CompositorPointer {
public:
    // `output` is the compositor's output, whose pixels the positions name.
    explicit CompositorPointer(QSize output);
    ~CompositorPointer();
    bool isReady() const;
    bool moveTo(QPoint position);
    bool click(QPoint position);
    // The left button alone, where the pointer is.
    bool press() { return button(true); }
    bool release() { return button(false); }

    struct State;

private:
    bool button(bool pressed);
    std::unique_ptr<State> m_state;
};

} // namespace orvix::test
