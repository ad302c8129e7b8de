/*
 * Swaps in a Qt message handler for the object's lifetime and sorts messages by severity into two
 * lists.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace orvix::test {

// The info and error lines logged while it lives (one at a time).
class AudioLogCapture {
public:
    AudioLogCapture()
    {
        // Set before the handler is installed, since the handler dereferences it on the first
        // matching message.
        current() = this;
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type == QtInfoMsg)
                current()->infos.append(message);
            else if (type == QtCriticalMsg)
                current()->errors.append(message);
        });
    }
    ~AudioLogCapture()
    {
        // The old handler returns first, so no later message reaches a null pointer.
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    AudioLogCapture(const AudioLogCapture&) = delete;
    AudioLogCapture& operator=(const AudioLogCapture&) = delete;

    QStringList infos;
    QStringList errors;

private:
    static AudioLogCapture*& current()
    {
        // Qt takes a plain function pointer, so the handler cannot capture `this`.
        static AudioLogCapture* capture = nullptr;
        return capture;
    }
    QtMessageHandler m_previous;
};

} // namespace orvix::test
