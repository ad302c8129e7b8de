/*
 * Assembles a complete Platform from the fakes one fixture object owns, so that application code
 * runs against them. The constructor fills in what the members' own initializers leave open: the
 * object store, the sleep observer's bus and the one display. platform() then names each fake in
 * the aggregate it returns. Some entries are lambdas that capture this fixture, so it must outlive
 * the Platform and whatever still calls them.
 */
#include "FakePlatform.h"

#include "TestSupport.h"
#include "schema/AppSchema6.h"

#include <QDir>

namespace orvix::test {

// QDBusConnection's name constructor opens nothing: it looks up a connection registered under that
// name and yields a disconnected one when there is none.
FakePlatform::FakePlatform()
    : modelContainer(AppSchema6::versioned(), store::ModelConfiguration::inMemory())
    , sleepWake(QDBusConnection(QStringLiteral("orvix-fake-platform-no-bus")))
{
    // The same display goes into the list and into main, which are separate fields: a test that
    // changes one must change the other too.
    const DisplayInfo display{.id = 1, .name = QStringLiteral("Fake Display"), .frame = QRectF(0, 0, 1280, 800)};
    screens->screens = {display};
    screens->main = display;
}

FakePlatform::~FakePlatform() = default;

Platform FakePlatform::platform()
{
    // Designated initializers must follow the order in which Platform declares its fields, so a
    // new entry goes at its declared place.
    return {.settings = settings,
        .standardDefaults = standardDefaults,
        .modelContainer = modelContainer,
        .crashReporter = crashReporter,
        .keychain = keychain,
        .accessibility = accessibility,
        .accessibilitySwitch = accessibilitySwitch,
        .pasteboard = pasteboard,
        .keys = keys,
        .applications = applications,
        .installedApplications = installedApplications,
        .globalInput = globalInput,
        .keyboardGrabber = keyboardGrabber,
        .windowActivation = windowActivation,
        .urlOpener = urlOpener,
        .fileDialogs = fileDialogs,
        .microphone = microphone,
        .permissionPrompter = permissionPrompter,
        .screens = screens,
        .launchAtLogin = launchAtLogin,
        .inputDevices = inputDevices,
        .captureUnit = captureUnit,
        .deviceMonitor = deviceMonitor,
        .systemAudioTap = systemAudioTap,
        .deviceVolumes = deviceVolumes,
        .nowPlaying = nowPlaying,
        .soundPlayer = soundPlayer,
        .makeAudioPlayer = [this]() -> std::unique_ptr<AudioPlayer> {
            // The caller owns the player. The list keeps a QPointer, which turns null once the
            // player is destroyed, while its entry stays and later indexes do not shift.
            auto player = std::make_unique<FakeAudioPlayer>(audioFiles);
            audioPlayers << player.get();
            return player;
        },
        .workspaces = workspaces,
        .updater = updater,
        .localModels = localModels,
        .speechEngines = speechEngines,
        .languageModel = languageModel,
        .embeddingModelHub = embeddingModelHub,
        // Room for any model the catalogue offers, whatever the machine running the test has free.
        .availableMemory = freeMemoryOfTheDefaultsComputer,
        .sleepWake = sleepWake,
        .storageFolderAccess = storageFolderAccess,
        .chooseFolder = [this](const QString&, const QString&) { return chosenFolder; },
        .transcriptsFolder =
            [this] {
                // mkpath succeeds when the folder already exists, so repeated calls give the same
                // path.
                const QString folder = dataFolder.filePath(QStringLiteral("Transcriptions"));
                QDir().mkpath(folder);
                return folder;
            },
        .browserWindows = browserWindows,
        .microphoneUsage = microphoneUsage,
        .notificationCenter = notificationCenter,
        .busName = busName,
        .desktopAppearance = desktopAppearance,
        .compositing = compositing,
        .layerSurfaces = layerSurfaces};
}

} // namespace orvix::test
