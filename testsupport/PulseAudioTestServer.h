#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QString>

namespace orvix::test {

// A private PulseAudio server for one test, with a virtual microphone ("virtmic", fed by playing into the
// sink "micfeed"), a silent second microphone ("usbmic"), two outputs ("speakers", the default, at 48 kHz and
// "headphones" at 44.1 kHz) and the given default source.
class PulseAudioTestServer {
public:
    explicit PulseAudioTestServer(const QString& defaultSource);
    ~PulseAudioTestServer();
    PulseAudioTestServer(const PulseAudioTestServer&) = delete;
    PulseAudioTestServer& operator=(const PulseAudioTestServer&) = delete;

    bool started() { return m_process.waitForStarted(int(hangGuard.count())); }
    // The server's process.
    qint64 processId() const { return m_process.processId(); }
    // Started and answering clients.
    bool ready();
    // Stops the server (its clients lose their connections) and starts it again at the same address; false when
    // it did not come back.
    bool restart();
    // As libpulse and the `--server` option of pactl and paplay take it.
    QString address() const { return QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/native"); }
    // Runs pactl or paplay against this server and waits for it to end; its exit code (-1 when it did not end).
    int run(const QString& program, const QStringList& arguments);
    // Plays a sound file into `sink` with paplay and waits until the server has played it all; paplay's exit
    // code (-1 when it did not end). The whole file goes to the server at once, so a player that a loaded
    // machine leaves waiting never runs dry: a short buffer would let the sink play silence in its place.
    int play(const QString& file, const QString& sink);
    // Runs pactl (or another client) and returns what it printed; empty when it failed.
    QString output(const QString& program, const QStringList& arguments);
    // The environment a client of this server gets.
    QProcessEnvironment environment() const;

private:
    TempDir m_dir;
    QProcess m_process;
};

} // namespace orvix::test
