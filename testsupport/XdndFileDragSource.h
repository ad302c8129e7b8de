#pragma once

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <chrono>

namespace orvix::test {

// Another X client dragging files as a file manager does: on an X connection of its own (so a test calls it on
// a thread of its own, its main thread keeping the application's events turning), it maps a small window of its
// own, presses XTest's pointer button over it (which grabs the pointer for it), moves the pointer with XTest to
// the point, speaks XDND to the window there that takes it, releases the button over it and hands a
// `text/uri-list` over when that window asks for the selection. Nothing of the application's process is called.
class XdndFileDragSource {
public:
    // What the drag saw of the window it dropped on; `failure` says where it stopped.
    struct Outcome {
        bool targetFound = false;
        bool accepted = false;
        bool dataRequested = false;
        bool finished = false;
        QString failure;
    };

    explicit XdndFileDragSource(const QStringList& paths);

    // Runs the whole drag to that point of the screen; returns once the target finished, or failed, or the
    // guard ran out.
    Outcome dragTo(QPoint point, std::chrono::milliseconds guard = std::chrono::seconds(30)) const;

private:
    QByteArray m_uriList;
};

} // namespace orvix::test
