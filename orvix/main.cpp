#include "AppLogger.h"
#include "CrashReporter.h"
#include "DarwinNotificationManager.h"
#include "LaunchAtLogin.h"
#include "LocalModelPaths.h"
#include "PrivateDataFolder.h"
#include "shell/OrvixApp.h"
#include "settings/SettingsKeys.h"
#include "SingleInstanceGuard.h"
#include "shell/StoreRecovery.h"
#include "SwiftDataCoordinator.h"
#include "shell/TerminationSignals.h"

#include <QMessageBox>
#include <QProcess>

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace {

void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Orvix turns speech into text and text into finished writing."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("links"),
                                 QStringLiteral("orvix: links to hand to the running Orvix."), QStringLiteral("[links...]"));
}

void setNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("Orvix"));
    QCoreApplication::setOrganizationName(QStringLiteral("Orvix"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVIX_VERSION));
}

bool asksForTextOnly(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    // Everything this process and its helpers create (the store, recordings, logs, caches) is the user's
    // alone: transcripts must not be readable by other users of the machine.
    ::umask(077);
    // Before anything can log: every message of the process, ours, Qt's or QML's, is redacted.
    orvix::installLogRedaction();

    // Help and version need no display.
    if (asksForTextOnly(argc, argv)) {
        QCoreApplication app(argc, argv);
        setNames();
        QCommandLineParser parser;
        describe(parser);
        parser.process(app);
        return 0;
    }

    QApplication app(argc, argv);
    setNames();
    QGuiApplication::setDesktopFileName(QStringLiteral("orvix"));
    QCommandLineParser parser;
    describe(parser);
    parser.process(app);
    const QStringList links = parser.positionalArguments();

    auto guard = std::make_unique<orvix::SingleInstanceGuard>();
    if (!guard->tryBecomePrimary()) {
        QString failure = guard->failure();
        if (failure.isEmpty()) {
            const orvix::SingleInstanceGuard::HandOver handOver = guard->forwardToPrimary(links);
            if (handOver.delivered)
                return 0;
            failure = handOver.failure;
        }
        std::fprintf(stderr, "orvix: %s\n", qUtf8Printable(failure));
        return 1;
    }

    // Data an earlier version left readable by others is closed before the store opens.
    for (const QString& path : orvix::PrivateDataFolder::restrictToOwner(orvix::LocalModelPaths::dataDirectory()))
        std::fprintf(stderr, "orvix: could not make %s private to this user\n", qUtf8Printable(path));

    // The one store, opened once the other instances are settled. A store that cannot be opened is shown
    // to the user and kept as it is; they may start with a new one.
    orvix::SwiftDataCoordinator& store = orvix::SwiftDataCoordinator::shared();
    bool restart = false;
    if (!orvix::StoreRecovery::handleLoadFailure(store.loadError(), store.storePath(), orvix::Settings::shared(),
                                                 {orvix::StoreRecovery::askWithDialog, [&] { restart = true; }, [] {}})) {
        if (restart) {
            // The new process must find no running instance.
            guard.reset();
            QProcess::startDetached(QCoreApplication::applicationFilePath(), links);
        }
        return 0;
    }

    orvix::TerminationSignals signals_;
    QObject::connect(&signals_, &orvix::TerminationSignals::terminationRequested, &app, &QCoreApplication::quit);

    // Shared with companion processes from the start.
    orvix::DarwinNotificationManager::shared();
    orvix::FileCrashReporter crashReporter(orvix::FileCrashReporter::defaultFilePath());
    orvix::XdgAutostartLaunchAtLogin launchAtLogin(QCoreApplication::applicationFilePath());
    auto askLaunchAtLogin = [] {
        return QMessageBox::question(nullptr, QStringLiteral("Orvix"),
                                     QStringLiteral("Start Orvix when you log in?"), QMessageBox::Yes | QMessageBox::No,
                                     QMessageBox::Yes)
               == QMessageBox::Yes;
    };

    orvix::OrvixApp orvix({.instanceGuard = guard.get(),
                           .devBranch = qEnvironmentVariable("ORVIX_DEV_BRANCH"),
                           .settings = &orvix::Settings::shared(),
                           .standardDefaults = &orvix::UserDefaults::standard(),
                           .crashReporter = &crashReporter,
                           .modelContainer = &store.modelContainer(),
                           .launchAtLogin = &launchAtLogin,
                           .askLaunchAtLogin = askLaunchAtLogin});
    orvix.start(links);
    return app.exec();
}
