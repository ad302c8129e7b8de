/*
 * Turns incoming link texts into actions on the dictation service, the active mode and the main
 * window's screens. Each link is checked for length, parsed and queued at once, but acted on in a
 * later turn of the event loop, where the services are looked up through the dependency callbacks.
 * Modes named by a link are read from the store as plain id and name pairs, and a failed read ends
 * in no mode change instead of an exception. Dictation kinds must pass the availability check
 * before the switch, because their cases use the service without testing it again.
 */
#include "shell/DeepLinkDispatcher.h"

#include "modes/TranscriptionMode.h"
#include "shell/DictationCommands.h"
#include "shell/LogCategories.h"
#include "store/ModelContext.h"

#include <QTimer>
#include <QUrl>

namespace orvix {

namespace {

// The kind's numeric value is the index, so the table must keep the order of DeepLinkAction::Kind
// and gain an entry at the same position when a kind is added; otherwise names shift or the read
// runs past the end.
QString kindName(DeepLinkAction::Kind kind)
{
    static const char* const names[] = {
        "promptEditor",
        "settings",
        "promptResults",
        "loginCallback",
        "transcriptionModes",
        "transcriptionDetail",
        "startDictation",
        "resumeDictation",
        "setMode",
        "enableAudioSession",
        "disableAudioSession",
        "stopDictation",
        "pauseDictation",
        "cancelDictation",
        "createMode",
    };
    return QLatin1String(names[static_cast<int>(kind)]);
}

// Links can carry a login token or the user's selected text: only the route is logged.
QString route(const QString& link)
{
    return QUrl(link).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

// Keeps two outcomes apart: an empty list means the store was read and nothing matched, while no
// value means the fetch threw. Copying id and name leaves the caller with no hold on the stored
// objects.
std::optional<QList<DeepLinkMode>> linkModes(
    store::ModelContext& context, const store::FetchDescriptor<TranscriptionMode>& descriptor)
{
    try {
        QList<DeepLinkMode> modes;
        for (const std::shared_ptr<TranscriptionMode>& mode : context.fetch(descriptor))
            modes.append({mode->id(), mode->name()});
        return modes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace

// A store that cannot be read is passed over: the link then runs with the mode that was active.
std::optional<QList<DeepLinkMode>> StoreDeepLinkModeSource::allModes()
{
    return linkModes(m_context, {});
}

std::optional<QList<DeepLinkMode>> StoreDeepLinkModeSource::modesWithId(const QUuid& id)
{
    return linkModes(m_context, store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::idKey == id});
}

std::shared_ptr<TranscriptionMode> StoreDeepLinkModeSource::mode(const QUuid& id)
{
    try {
        const auto found = m_context.fetch(store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::idKey == id});
        // If several stored modes share the id, the first one fetched is returned.
        return found.isEmpty() ? nullptr : found.first();
    } catch (const std::exception&) {
        return nullptr;
    }
}

DeepLinkDispatcher::DeepLinkDispatcher(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

// Guards the null check in handleDeepLinkAction(). A new kind whose case uses the dictation
// service has to be listed here, or it falls to the default and reaches that case with a possibly
// null pointer.
bool DeepLinkDispatcher::isDictationAction(DeepLinkAction::Kind kind)
{
    using K = DeepLinkAction::Kind;
    switch (kind) {
    case K::startDictation:
    case K::resumeDictation:
    case K::setMode:
    case K::stopDictation:
    case K::pauseDictation:
    case K::cancelDictation:
        return true;
    default:
        return false;
    }
}

void DeepLinkDispatcher::open(const QStringList& links)
{
    for (const QString& link : links) {
        // The length is tested before the text is parsed or its route logged. A refused link is
        // skipped and the ones after it are still processed.
        if (link.size() > DeepLinkAction::maximumLength) {
            serviceLog().error(QStringLiteral("Refused a link of %1 characters: longer than 64 KiB").arg(link.size()));
            continue;
        }
        serviceLog().info(QStringLiteral("📎 Received URL: ") + route(link));
        const std::optional<DeepLinkAction> action = DeepLinkAction::from(link);
        if (!action) {
            serviceLog().error(QStringLiteral("Unknown deep link URL: ") + route(link));
            continue;
        }
        // A dictation link leaves the windows as they are: here a link arrives from another process (the
        // desktop's key binding runs the executable with it) without bringing any window of ours forward, so there
        // is nothing to send back, and hiding the main window took the field the user was dictating into away.
        QTimer::singleShot(0, this, [this, action = *action] { handleDeepLinkAction(action); });
    }
}

void DeepLinkDispatcher::handleDeepLinkAction(const DeepLinkAction& action)
{
    using K = DeepLinkAction::Kind;
    // The callbacks are asked anew for each action, so a service that appears or goes away between
    // two links is noticed. A callback that isn't set counts as a missing service.
    DictationCommands* dictation = m_deps.dictation ? m_deps.dictation() : nullptr;
    DeepLinkModeSource* modes = m_deps.modes ? m_deps.modes() : nullptr;
    if (isDictationAction(action.kind()) && !dictation) {
        serviceLog().info(QStringLiteral("Dictation is not available; deep link dropped: ") + kindName(action.kind()));
        return;
    }
    auto activate = [this](const DeepLinkMode& mode) {
        if (m_deps.setActiveTranscriptionMode)
            m_deps.setActiveTranscriptionMode(mode);
    };

    switch (action.kind()) {
    case K::startDictation: {
        serviceLog().info(QStringLiteral("Starting dictation via deep link"));
        const auto* parameters = action.parametersAs<DeepLinkAction::StartDictationParameters>();
        // The mode is activated before dictation starts. If no mode is found, dictation starts
        // anyway with the one already active: a link with an unknown name and a valid id does just
        // that.
        if (parameters && parameters->modeName) {
            // The identifier is not consulted when a name is given, even when no mode has that name.
            if (const auto all = modes ? modes->allModes() : std::nullopt) {
                if (const DeepLinkMode* mode = parameters->findModeByName(*all, &DeepLinkMode::name))
                    activate(*mode);
            }
        } else if (parameters && parameters->modeId) {
            // QUuid turns text it can't parse into a null id, which is never looked up.
            const QUuid id(*parameters->modeId);
            if (!id.isNull() && modes) {
                if (const auto found = modes->modesWithId(id); found && !found->isEmpty())
                    activate(found->first());
            }
        }
        dictation->startDictation(DictationInitiator::iOSKeyboard);
        break;
    }
    case K::resumeDictation:
        serviceLog().info(QStringLiteral("Resuming dictation via deep link"));
        // In any state but paused the link is logged and has no further effect, so a repeated
        // resume link does no harm. Pausing mirrors this and acts only while recording.
        if (dictation->state() == DictationState::paused)
            dictation->resumeDictation();
        break;
    case K::pauseDictation:
        serviceLog().info(QStringLiteral("Pausing dictation via deep link"));
        if (dictation->state() == DictationState::recording)
            dictation->pauseDictation();
        break;
    case K::stopDictation: {
        serviceLog().info(QStringLiteral("Stopping dictation via deep link"));
        // The stop is a task that runs on its own: the link's handling does not wait for it.
        QPointer<DictationCommands> guarded = dictation;
        // The service may be destroyed before the queued stop runs; the QPointer is then null and
        // the stop is dropped.
        QTimer::singleShot(0, this, [guarded] {
            if (guarded)
                guarded->stopDictation(DictationInitiator::iOSKeyboard);
        });
        break;
    }
    case K::cancelDictation:
        serviceLog().info(QStringLiteral("Cancelling dictation via deep link"));
        // Unlike pause and resume, cancelling is passed on whatever the state, and it names the
        // app as initiator where start and stop name the keyboard.
        dictation->cancelDictation(DictationInitiator::app);
        break;
    // Changes the active mode without starting dictation. As a dictation kind it is still dropped
    // earlier when the service is missing. An unreadable store or a name without a match leaves
    // the active mode alone.
    case K::setMode: {
        const auto* parameters = action.parametersAs<DeepLinkAction::SetModeParameters>();
        serviceLog().info(
            QStringLiteral("Setting mode via deep link: ") + (parameters ? parameters->modeName : QString()));
        if (!parameters)
            break;
        if (const auto all = modes ? modes->allModes() : std::nullopt) {
            if (const DeepLinkMode* mode = parameters->findMatch(*all, &DeepLinkMode::name)) {
                activate(*mode);
                // Logs the stored mode's name, which shows what the link's text was matched to.
                serviceLog().info(QStringLiteral("Set mode to: ") + mode->name);
            }
        }
        break;
    }
    case K::settings:
        // Without the callback, control passes the block and the action is logged as not handled.
        // A link that names no section still opens the screen, with an empty section.
        if (m_deps.openSettings) {
            serviceLog().info(QStringLiteral("Opening settings via deep link"));
            const auto* parameters = action.parametersAs<DeepLinkAction::SettingsParameters>();
            m_deps.openSettings(parameters ? parameters->section : std::nullopt);
            break;
        }
        serviceLog().info(QStringLiteral("Deep link action not handled in AppDelegate: ") + kindName(action.kind()));
        break;
    case K::createMode:
        if (m_deps.openCreateMode) {
            serviceLog().info(QStringLiteral("Opening the new mode form via deep link"));
            m_deps.openCreateMode();
            break;
        }
        serviceLog().info(QStringLiteral("Deep link action not handled in AppDelegate: ") + kindName(action.kind()));
        break;
    // Kinds without a case of their own, such as promptEditor or loginCallback, end here and are
    // just logged.
    default:
        serviceLog().info(QStringLiteral("Deep link action not handled in AppDelegate: ") + kindName(action.kind()));
        break;
    }
}

} // namespace orvix
