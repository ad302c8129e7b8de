#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

namespace orvix::test {

// A private sound server for one test that speaks PulseAudio's protocol, with a virtual microphone ("virtmic",
// fed by playing into the sink "micfeed"), a silent second microphone ("usbmic"), two outputs ("speakers", the
// default, at 48 kHz and "headphones" at 44.1 kHz) and the given default source.
//
// It is PulseAudio's own daemon, or with ORVIX_TEST_SOUND_SERVER=pipewire what a Debian 12 desktop runs in its
// place: PipeWire with WirePlumber and pipewire-pulse, in configuration, runtime and state folders of the test's
// own, with only these virtual devices (no ALSA, Bluetooth or cameras, no real-time scheduling, no D-Bus).
class PulseAudioTestServer {
public:
    enum class Kind { pulseAudio, pipeWire };
    // The kind ORVIX_TEST_SOUND_SERVER asks for: "pipewire", else PulseAudio.
    static Kind kindFromEnvironment();
    // Why that kind's server cannot start here (a program missing); empty when it can.
    static QString missingPrograms();

    explicit PulseAudioTestServer(const QString& defaultSource);
    ~PulseAudioTestServer();
    PulseAudioTestServer(const PulseAudioTestServer&) = delete;
    PulseAudioTestServer& operator=(const PulseAudioTestServer&) = delete;

    bool isPipeWire() const { return m_kind == Kind::pipeWire; }
    // Its processes have started; PipeWire's also have the devices and defaults in place (PulseAudio loads its
    // script before it answers, PipeWire's session manager picks the defaults later).
    bool started();
    // The process that answers clients (pulseaudio, pipewire-pulse).
    qint64 processId() const { return m_processes.back()->processId(); }
    // Every process of the server (PipeWire's three daemons).
    QList<qint64> processIds() const;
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
    // Removes a sink or source by unloading the module that made it, found by its name among the modules'
    // arguments (PipeWire has no null source module: its "usbmic" is a null sink of the source class).
    bool unloadDevice(const QString& name);
    // The environment a client of this server gets.
    QProcessEnvironment environment() const;

private:
    void writePipeWireConfiguration();
    bool startPipeWire();
    bool pipeWireReady();
    void stop();
    // What the daemons said, for a failure to start.
    void printLogs() const;

    Kind m_kind;
    QString m_defaultSource;
    TempDir m_dir;
    // PulseAudio's one daemon; PipeWire's pipewire, wireplumber and pipewire-pulse, in that order.
    std::vector<std::unique_ptr<QProcess>> m_processes;
    bool m_pipeWireReady = false;
};

} // namespace orvix::test
