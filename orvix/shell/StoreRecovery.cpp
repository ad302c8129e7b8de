/*
 * Handles a store that failed to load: handleLoadFailure() logs the error, asks through the given
 * actions, and either moves the files aside and restarts or quits. The actions are passed in, so
 * the decision itself needs no dialog; askWithDialog() is one way to ask.
 */
#include "shell/StoreRecovery.h"

#include "settings/SettingsKeys.h"
#include "shell/LogCategories.h"

#include <QFile>
#include <QMessageBox>
#include <QPushButton>

namespace orvix {

namespace {

// These belong together: in SQLite the "-wal" file can hold committed data that the main file
// lacks.
const QStringList sidecarSuffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};

} // namespace

QString StoreRecovery::message(const QString& loadError, const QString& storePath)
{
    // Both values go into one arg() call, so a "%2" inside the error text is not taken for a
    // placeholder.
    return QStringLiteral("Orvix could not open its library.\n\n%1\n\nYour library file has not been changed: %2\n\n"
                          "You can start with a new, empty library; the old file is then kept beside it under a "
                          "new name, so nothing is lost. Or quit, and open Orvix again once the problem is "
                          "solved (for example after updating Orvix).")
        .arg(loadError, storePath);
}

std::optional<QString> StoreRecovery::moveAside(const QString& storePath, const QDateTime& now)
{
    // UTC keeps the name independent of the time zone. Two moves within one second get the same
    // name, and the check below then refuses the second.
    const QString target
        = storePath + QStringLiteral(".unopened-") + now.toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QStringList moved;
    for (const QString& suffix : sidecarSuffixes) {
        const QString from = storePath + suffix;
        // Journal files are often absent, so a missing file is no failure.
        if (!QFile::exists(from))
            continue;
        if (QFile::exists(target + suffix) || !QFile::rename(from, target + suffix)) {
            // Put back what was moved, so the store stays whole.
            for (const QString& done : std::as_const(moved))
                QFile::rename(target + done, storePath + done);
            return std::nullopt;
        }
        moved << suffix;
    }
    return target;
}

bool StoreRecovery::handleLoadFailure(const std::optional<QString>& loadError, const QString& storePath,
    Settings& settings, const Actions& actions, const QDateTime& now)
{
    if (!loadError)
        return true;
    appLog().error(QStringLiteral("The store could not be opened: ") + *loadError);
    if (actions.ask(message(*loadError, storePath)) == Choice::startFresh) {
        if (const auto aside = moveAside(storePath, now)) {
            appLog().info(QStringLiteral("The old store was kept as %1 ; starting with a new one").arg(*aside));
            // Cleared only after the move succeeded, since otherwise the old library stays in use,
            // and before the restart, so that the new run finds it cleared.
            settings.reset(SettingsKeys::hasInitializedDefaultModes);
            actions.restart();
            return false;
        }
        appLog().error(QStringLiteral("The old store could not be moved aside; nothing was changed"));
    }
    // Reached by the answer "quit" and by a failed move, without asking again.
    actions.quit();
    return false;
}

StoreRecovery::Choice StoreRecovery::askWithDialog(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Orvix"), text);
    QPushButton* fresh = box.addButton(QStringLiteral("Start with a New Library"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Quit"), QMessageBox::RejectRole);
    box.exec();
    // Closing the box or pressing Escape is not a click on `fresh`, so it counts as quit.
    return box.clickedButton() == fresh ? Choice::startFresh : Choice::quit;
}

} // namespace orvix
