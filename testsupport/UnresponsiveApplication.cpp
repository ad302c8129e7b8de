#include "UnresponsiveApplication.h"
#include "TestSupport.h"

#include <QDir>

#include <algorithm>

namespace orvix::test {

bool UnresponsiveApplication::start(const int* tickCount)
{
    m_ticks = tickCount;
    m_process.setProgram(
        QDir(qEnvironmentVariable("ORVIX_BINARY_DIR")).filePath(QStringLiteral("platform/orvix_platformTests")));
    m_process.setArguments({QStringLiteral("--unresponsive-application-fixture")});
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
        while (m_process.canReadLine())
            m_lines.append({m_process.readLine().chopped(1), *m_ticks});
    });
    m_process.start();
    return m_process.waitForStarted(int(hangGuard.count())) && waitUntil([this] { return !m_lines.isEmpty(); })
        && m_lines.first().first == "ready";
}

int UnresponsiveApplication::ticksAt(const QByteArray& line) const
{
    for (const auto& [said, at] : m_lines) {
        if (said == line)
            return at;
    }
    return -1;
}

int UnresponsiveApplication::count(const QByteArray& prefix) const
{
    return int(
        std::count_if(m_lines.begin(), m_lines.end(), [&](const auto& line) { return line.first.startsWith(prefix); }));
}

int UnresponsiveApplication::probedRequestNumber()
{
    const int before = count("probe ");
    if (m_process.write("probe\n") != 6 || !waitUntil([&] { return count("probe ") > before; }))
        return -1;
    for (qsizetype i = m_lines.size() - 1; i >= 0; --i) {
        if (m_lines.at(i).first.startsWith("probe ")) {
            bool number = false;
            const int request = m_lines.at(i).first.mid(6).toInt(&number);
            return number ? request : -1;
        }
    }
    return -1;
}

UnresponsiveApplication::~UnresponsiveApplication()
{
    m_process.kill();
    m_process.waitForFinished(int(hangGuard.count()));
}

} // namespace orvix::test
