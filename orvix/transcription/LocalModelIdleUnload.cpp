#include "transcription/LocalModelIdleUnload.h"

#include "dictation/DelayScheduler.h"
#include "logging/AppLogger.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <optional>

namespace orvix {

namespace {

const Logger& idleUnloadLog()
{
    static const Logger logger(QStringLiteral("LocalModelIdleUnload"));
    return logger;
}

} // namespace

QVariantList LocalModelIdleUnload::options()
{
    QVariantList list;
    for (const int minutes : choices)
        list.append(QVariantMap{{"id", QString::number(minutes)}, {"title", title(minutes)}});
    return list;
}

QString LocalModelIdleUnload::title(int minutes)
{
    if (minutes <= 0)
        return QStringLiteral("Never");
    if (minutes % 60 == 0)
        return minutes == 60 ? QStringLiteral("1 hour") : QStringLiteral("%1 hours").arg(minutes / 60);
    return QStringLiteral("%1 min").arg(minutes);
}

LocalModelIdleUnload::LocalModelIdleUnload(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
    // A new choice counts from the moment it is made.
    m_deps.settings.observe(
        SettingsKeys::localModelIdleUnloadMinutes, this, [this](const qint64&, const std::optional<qint64>&) {
            if (m_deps.hasLoadedModels())
                schedule();
            else
                ++m_generation;
        });
}

int LocalModelIdleUnload::idleMinutes() const
{
    // A stored number out of range (by hand) reads as "Never" below 1 and is bounded above at a day.
    return int(std::clamp<qint64>(m_deps.settings.value(SettingsKeys::localModelIdleUnloadMinutes), 0, 24 * 60));
}

void LocalModelIdleUnload::noteUse()
{
    schedule();
}

void LocalModelIdleUnload::schedule()
{
    const quint64 generation = ++m_generation;
    const int minutes = idleMinutes();
    if (minutes <= 0)
        return;
    m_deps.scheduler.after(std::chrono::minutes(minutes), this, [this, generation, minutes] {
        if (generation != m_generation)
            return;
        if (!m_deps.hasLoadedModels())
            return;
        // A recognition still running starts the wait again when it ends; one that ends without a word (an early
        // recognition of a dictation that was cancelled) is counted from here.
        if (m_deps.isInUse()) {
            schedule();
            return;
        }
        idleUnloadLog().info(
            QStringLiteral("No on-device recognition for %1 minutes: unloading the models").arg(minutes));
        m_deps.unload();
    });
}

} // namespace orvix
