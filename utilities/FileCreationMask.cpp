#include "FileCreationMask.h"

#include <QProcess>

#include <sys/stat.h>

#include <atomic>

namespace orvix {

namespace {

constexpr int notRestricted = -1;
std::atomic<int> maskAtStart{notRestricted};

} // namespace

void restrictFileCreationMask()
{
    const int previous = static_cast<int>(::umask(077));
    int expected = notRestricted;
    maskAtStart.compare_exchange_strong(expected, previous);
}

mode_t startingFileCreationMask()
{
    if (const int mask = maskAtStart.load(); mask != notRestricted)
        return static_cast<mode_t>(mask);
    // umask can only be read by setting it: put the same value straight back.
    const mode_t current = ::umask(077);
    ::umask(current);
    return current;
}

bool startDetachedWithStartingMask(const QString& program, const QStringList& arguments)
{
    const QString mask = QStringLiteral("%1").arg(startingFileCreationMask(), 4, 8, QLatin1Char('0'));
    // "$0" is the mask and "$@" the program with its arguments, each passed through unchanged.
    QStringList shellArguments{QStringLiteral("-c"), QStringLiteral("umask \"$0\" && exec \"$@\""), mask, program};
    shellArguments.append(arguments);
    return QProcess::startDetached(QStringLiteral("/bin/sh"), shellArguments);
}

} // namespace orvix
