#include "PulseAudioTestServer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace orvix::test {

namespace {

// The virtual devices, as pulseaudio's script and pipewire-pulse's start-up commands load them. PipeWire's pulse
// server has no null source: a null sink of the virtual source class is one, without a monitor.
const char* const pulseAudioDevices = "load-module module-null-sink sink_name=speakers format=s16le rate=48000 "
                                      "channels=2\n"
                                      "load-module module-null-sink sink_name=headphones format=float32le "
                                      "rate=44100 channels=2\n"
                                      "load-module module-null-sink sink_name=micfeed\n"
                                      "load-module module-remap-source master=micfeed.monitor source_name=virtmic "
                                      "source_properties='device.description=\"Virtual Mic\"'\n"
                                      "load-module module-null-source source_name=usbmic "
                                      "description=USB\\ Microphone\n";
const char* const pipeWireDevices[] = {
    "module-null-sink sink_name=speakers format=s16le rate=48000 channels=2",
    "module-null-sink sink_name=headphones format=float32le rate=44100 channels=2",
    "module-null-sink sink_name=micfeed",
    "module-remap-source master=micfeed.monitor source_name=virtmic "
    "source_properties='device.description=\"Virtual Mic\"'",
    "module-null-sink media.class=Audio/Source/Virtual sink_name=usbmic "
    "sink_properties='device.description=\"USB Microphone\"'",
};

// The plugins every daemon here loads: the format conversion and the support plugins (no device plugins).
const char* const spaLibraries = R"(context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
)";

// The daemon's own configuration as Debian 12 ships it (/usr/share/pipewire/pipewire.conf), less what reaches
// outside the test: real-time scheduling, the portal, the X11 bell and the device plugins. Without real-time
// scheduling a busy machine left a process of the graph a cycle late now and then, and that cycle (1,024 frames,
// 21 ms) of a virtual microphone's tone came out as silence. So the graph's cycle is 8,192 frames (170 ms) here, as
// a desktop's server lengthens it when its clients ask for that latency: under a load that lost a 1,024-frame cycle
// in every run (sixteen busy processes on fifteen cores), no cycle of 8,192 was lost in nine runs, four of them
// under thirty.
const char* const pipeWireConf = R"(context.properties = {
    link.max-buffers = 16
    core.daemon = true
    core.name = pipewire-0
    default.clock.min-quantum = 8192
    default.clock.quantum = 8192
}
%SPA%context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Dummy-Driver node.group = pipewire.dummy
               priority.driver = 20000 } }
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Freewheel-Driver priority.driver = 19000
               node.group = pipewire.freewheel node.freewheel = true } }
]
)";

// The pulse server's, less real-time scheduling and the sink it makes when there is none; its socket where the
// PulseAudio test server has its own, and the test's devices loaded at its start.
const char* const pipeWirePulseConf = R"(context.properties = { }
%SPA%context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse args = { } }
]
pulse.cmd = [
%1]
pulse.properties = {
    server.address = [ "unix:%2" ]
    pulse.min.quantum = 8192/48000
}
)";

// WirePlumber's, with only its main and policy parts (no Bluetooth) and no real-time module.
const char* const wirePlumberConf = R"(context.properties = { log.level = 2 wireplumber.script-engine = lua-scripting }
%SPA%context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-session-manager }
]
wireplumber.components = [
    { name = libwireplumber-module-lua-scripting, type = module }
    { name = main.lua, type = config/lua }
    { name = policy.lua, type = config/lua }
]
)";

// Its main part as Debian's enables it, without the ALSA, V4L2 and libcamera monitors; and the flatpak portal's
// permissions off, which need the session bus.
const char* const wirePlumberEnableAll = R"(load_module("metadata")
default_access.properties["enable-flatpak-portal"] = false
default_access.enable()
device_defaults.enable()
stream_defaults.enable()
load_script("intended-roles.lua")
load_script("suspend-node.lua")
)";

const char* const wirePlumberData = "/usr/share/wireplumber";
// The main part's files that the enabling above uses, taken from WirePlumber's own.
const char* const wirePlumberMainFiles[] = {"00-functions.lua", "20-default-access.lua", "40-device-defaults.lua",
    "40-stream-defaults.lua", "50-default-access-config.lua"};

// A configuration with the plugins in their place.
QByteArray withSpaLibraries(const QString& configuration)
{
    return QString(configuration).replace(QStringLiteral("%SPA%"), QLatin1String(spaLibraries)).toUtf8();
}

bool writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

QString pipeWireBinary(const char* name)
{
    return QStandardPaths::findExecutable(QLatin1String(name));
}

} // namespace

PulseAudioTestServer::Kind PulseAudioTestServer::kindFromEnvironment()
{
    return qgetenv("ORVIX_TEST_SOUND_SERVER") == "pipewire" ? Kind::pipeWire : Kind::pulseAudio;
}

QString PulseAudioTestServer::missingPrograms()
{
    if (kindFromEnvironment() == Kind::pulseAudio)
        return QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
            ? QStringLiteral("pulseaudio is missing: run scripts/setup")
            : QString();
    for (const char* program : {"pipewire", "wireplumber", "pipewire-pulse"})
        if (pipeWireBinary(program).isEmpty())
            return QStringLiteral("%1 is missing: run scripts/setup").arg(QLatin1String(program));
    if (!QFile::exists(QString::fromLatin1(wirePlumberData) + QStringLiteral("/main.lua.d/00-functions.lua")))
        return QStringLiteral("WirePlumber's scripts are not in %1").arg(QLatin1String(wirePlumberData));
    return {};
}

PulseAudioTestServer::PulseAudioTestServer(const QString& defaultSource)
    : m_kind(kindFromEnvironment())
    , m_defaultSource(defaultSource)
{
    const int count = m_kind == Kind::pipeWire ? 3 : 1;
    for (int i = 0; i < count; ++i)
        m_processes.push_back(std::make_unique<QProcess>());
    QProcessEnvironment serverEnvironment = environment();
    serverEnvironment.remove(QStringLiteral("PULSE_SERVER"));
    if (m_kind == Kind::pipeWire) {
        // Everything the daemons read or keep is in the test's folder: their configuration instead of the
        // system's and the user's, WirePlumber's remembered defaults and streams, the cookie.
        serverEnvironment.insert(QStringLiteral("PIPEWIRE_CONFIG_DIR"), m_dir.filePath(QStringLiteral("pipewire")));
        serverEnvironment.insert(
            QStringLiteral("WIREPLUMBER_CONFIG_DIR"), m_dir.filePath(QStringLiteral("wireplumber")));
        serverEnvironment.insert(QStringLiteral("XDG_STATE_HOME"), m_dir.filePath(QStringLiteral("state")));
        serverEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        serverEnvironment.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
        serverEnvironment.remove(QStringLiteral("PIPEWIRE_REMOTE"));
        serverEnvironment.remove(QStringLiteral("PIPEWIRE_RUNTIME_DIR"));
        serverEnvironment.insert(QStringLiteral("PIPEWIRE_DEBUG"), QStringLiteral("2"));
        serverEnvironment.insert(QStringLiteral("WIREPLUMBER_DEBUG"), QStringLiteral("2"));
        writePipeWireConfiguration();
    }
    // The servers end with the test process, however that ends. They never exit by themselves, and pulseaudio
    // holds the test's error stream: CTest reads that stream until its last writer closes it, so a server left by
    // a test that crashed held the whole run until the test's time-out. The signal is sent when the thread that
    // started the server ends, which for a test's fixture is its main thread; a parent already gone before the
    // child could ask for it is seen by the check after.
    const pid_t parent = getpid();
    const char* const names[] = {"pipewire", "wireplumber", "pipewire-pulse"};
    for (size_t i = 0; i < m_processes.size(); ++i) {
        QProcess& process = *m_processes[i];
        process.setProcessEnvironment(serverEnvironment);
        process.setChildProcessModifier([parent] {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(1);
        });
        if (m_kind == Kind::pipeWire) {
            // PipeWire's daemons warn of what a test does not have (real-time scheduling, a bus) at every
            // start: their words go to a log of the test's, printed when they fail to come up.
            process.setProgram(pipeWireBinary(names[i]));
            process.setStandardOutputFile(m_dir.filePath(QLatin1String(names[i]) + QStringLiteral(".log")));
            process.setStandardErrorFile(
                m_dir.filePath(QLatin1String(names[i]) + QStringLiteral(".log")), QIODevice::Append);
        } else {
            process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        }
    }
    if (m_kind == Kind::pipeWire) {
        startPipeWire();
        return;
    }
    const QString script = m_dir.filePath(QStringLiteral("devices.pa"));
    writeFile(script,
        QStringLiteral("load-module module-native-protocol-unix socket=%1/native auth-anonymous=1\n%2"
                       "set-default-sink speakers\n"
                       "set-default-source %3\n")
            .arg(m_dir.path(), QLatin1String(pulseAudioDevices), defaultSource)
            .toUtf8());
    m_processes[0]->start(QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("-F"), script, QStringLiteral("--daemonize=no"),
            QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--disallow-exit"), QStringLiteral("--log-level=error")});
}

PulseAudioTestServer::~PulseAudioTestServer()
{
    stop();
}

void PulseAudioTestServer::stop()
{
    // The pulse server first, then the session manager, then the daemon they are clients of.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it)
        (*it)->terminate();
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        if (!(*it)->waitForFinished(3000))
            (*it)->kill();
        (*it)->waitForFinished(1000);
    }
}

void PulseAudioTestServer::writePipeWireConfiguration()
{
    QDir dir(m_dir.path());
    for (const char* folder :
        {"pipewire", "wireplumber/main.lua.d", "wireplumber/policy.lua.d", "state", "data", "cache"})
        dir.mkpath(QLatin1String(folder));
    QString commands;
    for (const char* device : pipeWireDevices)
        commands += QStringLiteral("    { cmd = \"load-module\" args = \"%1\" }\n")
                        .arg(QString::fromLatin1(device).replace(u'"', QStringLiteral("\\\"")));
    writeFile(m_dir.filePath(QStringLiteral("pipewire/pipewire.conf")), withSpaLibraries(QLatin1String(pipeWireConf)));
    writeFile(m_dir.filePath(QStringLiteral("pipewire/pipewire-pulse.conf")),
        withSpaLibraries(
            QString::fromLatin1(pipeWirePulseConf).arg(commands, m_dir.filePath(QStringLiteral("native")))));
    writeFile(m_dir.filePath(QStringLiteral("wireplumber/wireplumber.conf")),
        withSpaLibraries(QLatin1String(wirePlumberConf)));
    // WirePlumber reads a part's scripts from the first configuration folder that has them, so the ones the
    // test keeps are copied beside its own.
    const QString data = QString::fromLatin1(wirePlumberData);
    for (const char* file : wirePlumberMainFiles)
        QFile::copy(data + QStringLiteral("/main.lua.d/") + QLatin1String(file),
            m_dir.filePath(QStringLiteral("wireplumber/main.lua.d/")) + QLatin1String(file));
    writeFile(m_dir.filePath(QStringLiteral("wireplumber/main.lua.d/90-enable-all.lua")), wirePlumberEnableAll);
    const QDir policy(data + QStringLiteral("/policy.lua.d"));
    for (const QString& file : policy.entryList({QStringLiteral("*.lua")}, QDir::Files))
        QFile::copy(policy.filePath(file), m_dir.filePath(QStringLiteral("wireplumber/policy.lua.d/")) + file);
}

bool PulseAudioTestServer::startPipeWire()
{
    m_pipeWireReady = false;
    // The session manager and the pulse server are clients of the daemon: started before its socket is there,
    // they give up at once.
    m_processes[0]->start();
    const QString socket = m_dir.filePath(QStringLiteral("pipewire-0"));
    if (!m_processes[0]->waitForStarted(int(hangGuard.count()))
        || !waitUntil([&] { return QFile::exists(socket) || m_processes[0]->state() == QProcess::NotRunning; })
        || !QFile::exists(socket))
        return false;
    m_processes[1]->start();
    m_processes[2]->start();
    return m_processes[1]->waitForStarted(int(hangGuard.count()))
        && m_processes[2]->waitForStarted(int(hangGuard.count()));
}

bool PulseAudioTestServer::pipeWireReady()
{
    if (m_pipeWireReady)
        return true;
    const auto running = [this] {
        for (const auto& process : m_processes)
            if (process->state() != QProcess::Running)
                return false;
        return true;
    };
    // The pulse server answers before its start-up commands have made every device, and the session manager
    // takes a default asked for only once it has seen the device: both are waited for.
    const bool devices = waitUntil([&] {
        if (!running())
            return true;
        const QString sources = output(
            QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
        for (const char* name : {"speakers.monitor", "headphones.monitor", "micfeed.monitor", "virtmic", "usbmic"})
            if (!sources.contains(QRegularExpression(QStringLiteral("\\t%1\\t").arg(QLatin1String(name)))))
                return false;
        return true;
    }) && running();
    const bool defaults = devices && waitUntil([&] {
        if (!running())
            return true;
        run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("speakers")});
        run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), m_defaultSource});
        const QString info = output(QStringLiteral("pactl"), {QStringLiteral("info")});
        return info.contains(QStringLiteral("Default Sink: speakers\n"))
            && info.contains(QStringLiteral("Default Source: %1\n").arg(m_defaultSource));
    }) && running();
    if (!defaults) {
        std::fprintf(stderr, "PipeWire did not come up with the test's devices and defaults\n");
        printLogs();
    }
    m_pipeWireReady = defaults;
    return defaults;
}

void PulseAudioTestServer::printLogs() const
{
    for (const char* name : {"pipewire", "wireplumber", "pipewire-pulse"}) {
        QFile log(m_dir.filePath(QLatin1String(name) + QStringLiteral(".log")));
        if (log.open(QIODevice::ReadOnly))
            std::fprintf(stderr, "--- %s:\n%s\n", name, log.readAll().right(4000).constData());
    }
}

bool PulseAudioTestServer::started()
{
    if (m_kind == Kind::pipeWire)
        return pipeWireReady();
    return m_processes[0]->waitForStarted(int(hangGuard.count()));
}

QList<qint64> PulseAudioTestServer::processIds() const
{
    QList<qint64> ids;
    for (const auto& process : m_processes)
        ids << process->processId();
    return ids;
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
    if (m_kind == Kind::pipeWire) {
        stop();
        for (const auto& process : m_processes)
            if (process->state() != QProcess::NotRunning)
                return false;
        // The start-up commands make the devices again; the defaults are asked for again as at the first start
        // (WirePlumber would bring back the last ones chosen, as PulseAudio's script does not).
        return startPipeWire() && ready();
    }
    QProcess& process = *m_processes[0];
    process.terminate();
    if (!process.waitForFinished(int(hangGuard.count())))
        return false;
    process.start();
    return ready();
}

bool PulseAudioTestServer::unloadDevice(const QString& name)
{
    const QString modules
        = output(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("modules")});
    // "index\tname\targuments\t…"; the argument naming the device, not one that merely starts with its name.
    const QRegularExpression named(
        QStringLiteral("(^|\\s)(sink|source)_name=%1(\\s|$)").arg(QRegularExpression::escape(name)));
    bool unloaded = false;
    for (const QString& line : modules.split(u'\n', Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(u'\t');
        if (fields.size() < 3 || !fields[2].contains(named))
            continue;
        if (run(QStringLiteral("pactl"), {QStringLiteral("unload-module"), fields[0]}) != 0)
            return false;
        unloaded = true;
    }
    return unloaded;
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
