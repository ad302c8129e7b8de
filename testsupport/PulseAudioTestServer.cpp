#include "PulseAudioTestServer.h"

#include <QFile>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

namespace orvix::test {

PulseAudioTestServer::PulseAudioTestServer(const QString& defaultSource)
{
    const QString script = m_dir.filePath(QStringLiteral("devices.pa"));
    QFile file(script);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QStringLiteral("load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n"
                                  "load-module module-null-sink sink_name=speakers format=s16le rate=48000 channels=2\n"
                                  "load-module module-null-sink sink_name=headphones format=float32le rate=44100 "
                                  "channels=2\n"
                                  "load-module module-null-sink sink_name=micfeed\n"
                                  "load-module module-remap-source master=micfeed.monitor source_name=virtmic "
                                  "source_properties='device.description=\"Virtual Mic\"'\n"
                                  "load-module module-null-source source_name=usbmic description=USB\\ Microphone\n"
                                  "set-default-sink speakers\n"
                                  "set-default-source %2\n")
                       .arg(m_dir.path(), defaultSource)
                       .toUtf8());
        file.close();
    }
    QProcessEnvironment serverEnvironment = environment();
    serverEnvironment.remove(QStringLiteral("PULSE_SERVER"));
    m_process.setProcessEnvironment(serverEnvironment);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server ends with the test process, however that ends. It never exits by itself, and it holds the test's
    // error stream: CTest reads that stream until its last writer closes it, so a server left by a test that
    // crashed held the whole run until the test's time-out. The signal is sent when the thread that started the
    // server ends, which for a test's fixture is its main thread; a parent already gone before the child could ask
    // for it is seen by the check after.
    const pid_t parent = getpid();
    m_process.setChildProcessModifier([parent] {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
    });
    m_process.start(QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--disallow-exit"), QStringLiteral("--log-level=error")});
}

PulseAudioTestServer::~PulseAudioTestServer()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(1000);
}

QProcessEnvironment PulseAudioTestServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), m_dir.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path());
    env.insert(QStringLiteral("PULSE_SERVER"), address());
    // No session bus, not even the one an X display leads to: a server that reaches one claims a well-known
    // name there and exits when another test's server holds it already.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
        QStringLiteral("unix:path=") + m_dir.filePath(QStringLiteral("no-bus")));
    env.remove(QStringLiteral("DISPLAY"));
    return env;
}

bool PulseAudioTestServer::ready()
{
    if (!started())
        return false;
    return waitUntil([this] { return run(QStringLiteral("pactl"), {QStringLiteral("info")}) == 0; });
}

bool PulseAudioTestServer::restart()
{
    m_process.terminate();
    if (!m_process.waitForFinished(int(hangGuard.count())))
        return false;
    m_process.start();
    return ready();
}

QString PulseAudioTestServer::output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    if (!process.waitForFinished(int(hangGuard.count()))) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

int PulseAudioTestServer::play(const QString& file, const QString& sink)
{
    // Ten seconds: more than any file a test plays.
    return run(
        QStringLiteral("paplay"), {QStringLiteral("--latency-msec=10000"), QStringLiteral("--device=") + sink, file});
}

int PulseAudioTestServer::run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(int(hangGuard.count()))) {
        process.kill();
        process.waitForFinished(1000);
        return -1;
    }
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace orvix::test
