/*
 * Turns key, mouse and desktop-shortcut events into dictation, paste, navigation and writing-tool
 * actions. Settings observers keep in-memory copies of the shortcuts, and every event, real or
 * synthesized, ends in `handleKeyEvent()`, which runs the cancel, hold, mode and action steps in
 * that order. The steps share press state: which key is down, whether its press started a
 * dictation, and whether it has lasted `holdDelay`. That state decides whether a release ends a
 * hold or leaves a toggled dictation running. Timers and coroutines run later than the event that
 * began them, so they test state and object lifetime again before acting.
 */
#include "shortcuts/GlobalShortcutManager.h"

#include "dictation/DelayScheduler.h"
#include "dictation/KeyboardSimulatorService.h"
#include "modes/TranscriptionMode.h"
#include "notifications/NotificationManager.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/DictationCommands.h"
#include "shell/TranscriptionModeSelection.h"
#include "store/ModelContext.h"
#include "tools/ToolDefinition.h"
#include "transcripts/Transcript.h"
#include "tray/KeySymbols.h"

#include <QTimer>

namespace orvix {

namespace {

using ShortcutKey = SettingsKey<std::optional<GlobalShortcut>>;
using Type = GlobalKeyEvent::Type;

// Caps Lock (0x10000) lies outside this mask, so holding it does not spoil a match: flags 0x110000
// masked give 0x100000, the same as without it.
constexpr quint64 shortcutModifierMask = 0x9E0000;

// Ties an action to the setting that stores its shortcut. The constructor seeds through it and
// `load()` observes through it, so both must agree on the key. The return after the switch covers
// a value that is none of the cases.
const ShortcutKey& settingsKeyOf(GlobalShortcutActionID action)
{
    switch (action) {
    case GlobalShortcutActionID::toggleRecording:
        return SettingsKeys::toggleRecordingShortcut;
    case GlobalShortcutActionID::holdToRecord:
        return SettingsKeys::holdToRecordShortcut;
    case GlobalShortcutActionID::pasteLastTranscription:
        return SettingsKeys::pasteLastTranscriptionShortcut;
    case GlobalShortcutActionID::goToLatestTranscript:
        return SettingsKeys::goToLatestTranscriptShortcut;
    case GlobalShortcutActionID::showWritingToolsMenu:
        return SettingsKeys::showWritingToolsMenuShortcut;
    case GlobalShortcutActionID::cancelDictation:
        return SettingsKeys::cancelDictationShortcut;
    case GlobalShortcutActionID::contextDebug:
        return SettingsKeys::contextDebugShortcut;
    }
    return SettingsKeys::contextDebugShortcut;
}

// Used for seeding alone: the constructor writes this value when the action's setting is still
// empty, and later lookups read `m_shortcuts` instead.
const GlobalShortcut& firstRunValueOf(GlobalShortcutActionID action)
{
    switch (action) {
    case GlobalShortcutActionID::toggleRecording:
        return KeyboardShortcutDefaults::toggleRecording;
    case GlobalShortcutActionID::holdToRecord:
        return KeyboardShortcutDefaults::holdToRecord;
    case GlobalShortcutActionID::pasteLastTranscription:
        return KeyboardShortcutDefaults::pasteLastTranscription;
    case GlobalShortcutActionID::goToLatestTranscript:
        return KeyboardShortcutDefaults::goToLatestTranscript;
    case GlobalShortcutActionID::showWritingToolsMenu:
        return KeyboardShortcutDefaults::showWritingToolsMenu;
    case GlobalShortcutActionID::cancelDictation:
        return KeyboardShortcutDefaults::cancelDictation;
    case GlobalShortcutActionID::contextDebug:
        return KeyboardShortcutDefaults::contextDebug;
    }
    return KeyboardShortcutDefaults::contextDebug;
}

// Keys of a stored map that are no UUID are dropped.
QHash<QUuid, GlobalShortcut> shortcutsById(const QHash<QString, GlobalShortcut>& stored)
{
    // Two stored spellings of one UUID, such as with and without braces, fall together into one
    // entry here; which shortcut remains then depends on the iteration order of the hash.
    QHash<QUuid, GlobalShortcut> result;
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const QUuid id = QUuid::fromString(it.key());
        if (!id.isNull())
            result.insert(id, it.value());
    }
    return result;
}

// Comparisons against a stored shortcut's `modifiers` go through this. `lonePress()` deliberately
// differs and compares the unmasked flags.
quint64 maskedFlags(const GlobalKeyEvent& event)
{
    return event.modifierFlags & shortcutModifierMask;
}

// Decided by the key code alone; the `modifiers` stored with the shortcut play no part.
bool isModifierOnly(const GlobalShortcut& shortcut)
{
    return modifierKeyInfo(shortcut.keyCode).has_value();
}

// 0 doubles as "not a modifier key". Callers test it before using it as a bit, and
// `offerDictationShortcut()` relies on ~0 leaving the modifiers of an ordinary key untouched.
quint64 keyFlagOf(const GlobalShortcut& shortcut)
{
    const auto info = modifierKeyInfo(shortcut.keyCode);
    return info ? info->flag : 0;
}

// The modifiers must be equal, not merely contained: a shortcut with 0x100000 does not match an
// event with 0x120000. A lone modifier never matches here with keyDown or keyUp, because its
// events are flagsChanged; `releaseMatch()` and `lonePress()` serve that case.
bool exactMatch(const GlobalKeyEvent& event, const GlobalShortcut& shortcut, Type type)
{
    return event.type == type && !event.isARepeat && maskedFlags(event) == shortcut.modifiers
        && event.keyCode == shortcut.keyCode;
}

// Other modifiers may still be held, since the event's full flags are not looked at.
// `isModifierDown` is compared with false rather than negated: an empty value, as when the other
// key of the pair is still down, is not a release.
bool releaseMatch(const GlobalKeyEvent& event, const GlobalShortcut& shortcut)
{
    const quint64 flag = keyFlagOf(shortcut);
    return flag != 0 && event.type == Type::flagsChanged && !event.isARepeat && event.isModifierDown == false
        && (event.changedModifierFlags & flag) && event.keyCode == shortcut.keyCode;
}

// The flags must equal the key's own flag exactly, so a modifier pressed while another modifier or
// Caps Lock is down is taken as part of a combination and not as a lone press.
bool lonePress(const GlobalKeyEvent& event, const GlobalShortcut& shortcut)
{
    const quint64 flag = keyFlagOf(shortcut);
    return flag != 0 && event.type == Type::flagsChanged && event.keyCode == shortcut.keyCode
        && (event.changedModifierFlags & flag) && event.isModifierDown == true && event.modifierFlags == flag;
}

// A failed dictation leaves the error state, which must not block the next attempt. Any other
// state, paused included, refuses a start.
bool mayStart(DictationState state)
{
    return state == DictationState::idle || state == DictationState::error;
}

} // namespace

// Settles the stored settings first, then loads them, then connects the input signals, so no event
// is handled before the shortcuts have been set up. Nothing is grabbed until `start()`.
GlobalShortcutManager::GlobalShortcutManager(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    Settings& settings = m_services.settings;
    // The flag makes the seeding happen once. Without it a shortcut the user cleared would be
    // filled in again at the next construction.
    if (!settings.value(SettingsKeys::hasInitializedShortcutDefaults)) {
        for (auto action : {GlobalShortcutActionID::cancelDictation, GlobalShortcutActionID::toggleRecording,
                 GlobalShortcutActionID::holdToRecord, GlobalShortcutActionID::pasteLastTranscription,
                 GlobalShortcutActionID::goToLatestTranscript, GlobalShortcutActionID::showWritingToolsMenu,
                 GlobalShortcutActionID::contextDebug}) {
            const ShortcutKey& key = settingsKeyOf(action);
            // A value already stored wins over the default, even on the first run.
            if (!settings.value(key))
                settings.setValue(key, std::optional(firstRunValueOf(action)));
        }
        settings.setValue(SettingsKeys::hasInitializedShortcutDefaults, true);
    }
    // The key is emptied rather than read: no action in this class uses it. The test keeps the
    // write and its log line from repeating once it is empty.
    if (settings.value(SettingsKeys::showTranscriptionModeSelectorShortcut)) {
        settings.setValue(SettingsKeys::showTranscriptionModeSelectorShortcut, std::optional<GlobalShortcut>());
        m_log.info(QStringLiteral("🧹 Cleared legacy mode selector shortcut"));
    }
    load();

    connect(&m_services.input, &GlobalInputEvents::keyChanged, this, &GlobalShortcutManager::onKeyChanged);
    connect(&m_services.input, &GlobalInputEvents::mouseButton, this, &GlobalShortcutManager::onMouseButton);
    connect(&m_services.input, &GlobalInputEvents::dictationShortcutChanged, this,
        &GlobalShortcutManager::onDictationShortcutChanged);
}

// After `stop()` the grabs are already released, so the call is made only when the manager is
// destroyed while running.
GlobalShortcutManager::~GlobalShortcutManager()
{
    if (m_started)
        m_services.input.setGrabbedKeys({});
}

// Registers observers that copy the settings into `m_shortcuts`, `m_modeShortcuts` and
// `m_toolShortcuts`. Event handling reads these copies and does not go to the settings for each
// key.
void GlobalShortcutManager::load()
{
    Settings& settings = m_services.settings;
    for (GlobalShortcutActionID action : GlobalShortcutActionID::allCases()) {
        settings.observe(
            settingsKeyOf(action), this,
            [this, action](const std::optional<GlobalShortcut>& value, const auto&) {
                // The new value must be stored before the two calls below, because both read it
                // back through `shortcut()`.
                m_shortcuts.insert(action, value);
                // Does nothing before `start()`, which computes the grabs itself.
                updateGrabs();
                // Either of the two can change whether they share one key, so a change of one
                // offers both again.
                if (action == GlobalShortcutActionID::holdToRecord || action == GlobalShortcutActionID::toggleRecording)
                    offerDictationShortcut();
            },
            true);
    }
    // Mode and tool shortcuts are replaced as whole maps, so entries removed from the setting
    // disappear here too. Neither kind is part of `claimedKeys()`, so no grab needs an update.
    settings.observe(
        SettingsKeys::transcriptionModeShortcuts, this,
        [this](const QHash<QString, GlobalShortcut>& value, const auto&) { m_modeShortcuts = shortcutsById(value); },
        true);
    settings.observe(
        SettingsKeys::writingToolShortcuts, this,
        [this](const QHash<QString, GlobalShortcut>& value, const auto&) { m_toolShortcuts = shortcutsById(value); },
        true);
}

// Accepts null to detach. The old object is disconnected first, otherwise its state changes would
// go on triggering `updateGrabs()` for a dictation this manager no longer follows.
void GlobalShortcutManager::setDictationCommands(DictationCommands* commands)
{
    if (m_dictation)
        disconnect(m_dictation, nullptr, this, nullptr);
    m_dictation = commands;
    // The cancel key is claimed only while a dictation is active, so each state change may add or
    // remove a grab.
    if (commands)
        connect(commands, &DictationCommands::stateChanged, this, &GlobalShortcutManager::updateGrabs);
    // The new object may already be recording, or the old one may have been, so the grabs are
    // recomputed without waiting for a state change.
    updateGrabs();
}

// May be null; `startRecording()` then starts without selecting the mode.
void GlobalShortcutManager::setModeSelection(TranscriptionModeSelection* selection)
{
    m_modeSelection = selection;
}

// A second call only logs. `m_started` has to be set before `updateGrabs()`, which returns at once
// while it is false.
void GlobalShortcutManager::start()
{
    if (!m_started) {
        m_started = true;
        m_services.input.start();
        updateGrabs();
    }
    m_log.info(QStringLiteral("⌨️ Global shortcut manager started"));
}

void GlobalShortcutManager::stop()
{
    if (m_started) {
        m_started = false;
        // Forgetting the list matters for a restart: if it stayed, `updateGrabs()` would find the
        // wanted keys equal to it, return early, and leave the keys ungrabbed.
        m_grabbed.clear();
        m_services.input.setGrabbedKeys({});
        m_services.input.stop();
    }
    m_log.info(QStringLiteral("⌨️ Global shortcut manager stopped"));
}

// "Recording" here means a shortcut recorder capturing keys, not a dictation. Key events are
// ignored meanwhile, so the release of a key now down would go unseen; the press state is
// therefore dropped when capture begins. Ending the capture resets nothing. A dictation already
// running is not stopped, and its deferred feedback stays scheduled.
void GlobalShortcutManager::setRecording(bool recording)
{
    m_isRecording = recording;
    if (!recording)
        return;
    m_pendingModifierCandidateKeyCode.reset();
    m_holdToRecordTask.reset();
    m_didStartHoldToRecord = false;
    m_holdPressStartedDictation = false;
    m_sharedToggleHoldTask.reset();
    m_sharedToggleKeyDown = false;
    m_sharedToggleHoldActive = false;
    m_sharedToggleHoldEligible = false;
    m_sharedPressStartedDictation = false;
    m_modeHoldTask.reset();
    m_modePressedId.reset();
    m_modeHoldActive = false;
    m_modeHoldEligible = false;
}

// Holds one key at a time: a second call replaces the first. It covers the release that follows
// once the recorder has taken a key's press, which would otherwise fire an action, as actions fire
// on release.
void GlobalShortcutManager::suppressRecordedKeyUp(quint16 keyCode, QDateTime expiresAt)
{
    m_suppressedRecordedKeyUp = SuppressedKeyUp{keyCode, std::move(expiresAt)};
}

// An action missing from the map gives an empty optional, the same as an action whose shortcut was
// cleared.
std::optional<GlobalShortcut> GlobalShortcutManager::shortcut(GlobalShortcutActionID action) const
{
    return m_shortcuts.value(action);
}

std::optional<GlobalShortcut> GlobalShortcutManager::transcriptionModeShortcut(const QUuid& modeId) const
{
    if (auto it = m_modeShortcuts.constFind(modeId); it != m_modeShortcuts.constEnd())
        return *it;
    return std::nullopt;
}

// An empty `shortcut` removes the entry. The in-memory map is changed first, so lookups right
// after the call see the new value whenever the settings observer runs. This can be reached from
// inside the loop of `modeStep()`, which must therefore not touch its iterator afterwards.
void GlobalShortcutManager::setTranscriptionModeShortcut(
    const std::optional<GlobalShortcut>& shortcut, const QUuid& modeId)
{
    if (shortcut)
        m_modeShortcuts.insert(modeId, *shortcut);
    else
        m_modeShortcuts.remove(modeId);
    // The whole map is read, edited and written back, so the shortcuts of other modes are kept.
    // Keys are written without braces.
    auto stored = m_services.settings.value(SettingsKeys::transcriptionModeShortcuts);
    const QString key = modeId.toString(QUuid::WithoutBraces);
    if (shortcut)
        stored.insert(key, *shortcut);
    else
        stored.remove(key);
    m_services.settings.setValue(SettingsKeys::transcriptionModeShortcuts, stored);
}

// Lists the keys to take away from other applications. Paste is claimed whenever it is set, cancel
// only during a dictation, so that outside one its key, Escape for instance, still reaches the
// focused application. The remaining shortcuts are not claimed at all.
QList<GrabbedKey> GlobalShortcutManager::claimedKeys() const
{
    QList<GrabbedKey> keys;
    auto claim = [&keys](const std::optional<GlobalShortcut>& shortcut) {
        // X11 has no Function modifier, and a lone modifier is watched, never grabbed.
        if (!shortcut || isModifierOnly(*shortcut) || (shortcut->modifiers & GlobalShortcut::function))
            return;
        // A key code without a mapping, or with keysym 0, cannot be named to X11 and is left out.
        const auto mapping = keyMapping(shortcut->keyCode);
        if (mapping && mapping->keysym != 0)
            keys.append(GrabbedKey{mapping->keysym, shortcut->modifiers});
    };
    claim(shortcut(GlobalShortcutActionID::pasteLastTranscription));
    if (dictationActive())
        claim(shortcut(GlobalShortcutActionID::cancelDictation));
    return keys;
}

// Called after anything that can change `claimedKeys()`: a shortcut, the dictation's state, the
// dictation object, or the start. The comparison avoids regrabbing and signalling on state changes
// that leave the list as it was.
void GlobalShortcutManager::updateGrabs()
{
    if (!m_started)
        return;
    const QList<GrabbedKey> wanted = claimedKeys();
    if (wanted == m_grabbed)
        return;
    // Stored before the signal goes out, so a slot that leads back here finds the list current and
    // returns. It holds the keys asked for, including those that were refused.
    m_grabbed = wanted;
    const QList<GrabbedKey> refused = m_services.input.setGrabbedKeys(wanted);
    emit grabsChanged(refused);
}

void GlobalShortcutManager::onKeyChanged(quint32 keysym, bool down, const QString& text)
{
    // A keysym without a stored code still goes on as `unknownKeyCode`: it matches no shortcut,
    // but its press can interrupt a lone-modifier dictation.
    const quint16 code = keyCodeForKeysym(keysym).value_or(GlobalKeyEvent::unknownKeyCode);
    // The builder is fed even while a shortcut recorder captures, so that its record of held keys
    // and modifiers is right when the capture ends. The event itself is dropped later, in
    // `handleKeyEvent()`.
    GlobalKeyEvent event = m_builder.build(code, down, text.isEmpty() ? std::nullopt : std::optional(text));
    event.isShortcutRecordingActive = m_isRecording;
    handleKeyEvent(event);
}

// Hands the hold and toggle shortcuts to the input layer, whose answer comes back through
// `onDictationShortcutChanged()`. It does not depend on `m_started`.
void GlobalShortcutManager::offerDictationShortcut()
{
    // A lone modifier's own bit is its keysym's business alone.
    auto keyOf = [](const std::optional<GlobalShortcut>& shortcut) -> std::optional<GrabbedKey> {
        const auto mapping = shortcut ? keyMapping(shortcut->keyCode) : std::nullopt;
        if (!mapping || mapping->keysym == 0)
            return std::nullopt;
        // If a lone modifier with flag 0x100000 is stored with modifiers 0x100000, the result is
        // its keysym with modifiers 0. For an ordinary key the flag is 0 and its modifiers pass
        // unchanged.
        return GrabbedKey{mapping->keysym, shortcut->modifiers & ~keyFlagOf(*shortcut)};
    };
    const std::optional<GrabbedKey> hold = keyOf(shortcut(GlobalShortcutActionID::holdToRecord));
    const std::optional<GrabbedKey> toggle = keyOf(shortcut(GlobalShortcutActionID::toggleRecording));
    QList<DictationShortcutKey> shortcuts;
    // One key for both is one shortcut of the desktop's: two of the same trigger would take it from each other.
    if (hold && toggle && *hold == *toggle) {
        shortcuts.append({DictationShortcutRole::holdAndToggle, *hold});
    } else {
        if (hold)
            shortcuts.append({DictationShortcutRole::hold, *hold});
        if (toggle)
            shortcuts.append({DictationShortcutRole::toggle, *toggle});
    }
    // Sent even when the list is empty; that is how removing both shortcuts is passed on.
    m_services.input.setDictationShortcuts(shortcuts);
}

// Translates a desktop shortcut into the key event that the user's own shortcut would have
// produced, so holds and toggles follow one path whichever source reports them. The roles hold and
// holdAndToggle both read the hold shortcut; for a shared key the toggle shortcut is identical,
// and `holdStep()` recognizes that by itself.
void GlobalShortcutManager::onDictationShortcutChanged(DictationShortcutRole role, bool down)
{
    const std::optional<GlobalShortcut> dictation
        = shortcut(role == DictationShortcutRole::toggle ? GlobalShortcutActionID::toggleRecording
                                                         : GlobalShortcutActionID::holdToRecord);
    // A shortcut removed in Settings is not acted on, whatever the desktop still runs.
    if (!dictation)
        return;
    // The events the shortcut's own keys would give, whatever keys the desktop runs it on and whatever else is
    // held: a lone modifier's flags change, or the combination's key with its modifiers.
    GlobalKeyEvent event;
    // The event is made by hand and bypasses `m_builder`, whose set of held keys must reflect real
    // keys only.
    event.keyCode = dictation->keyCode;
    event.isShortcutRecordingActive = m_isRecording;
    if (const quint64 flag = keyFlagOf(*dictation)) {
        event.type = Type::flagsChanged;
        // On a press the flags are exactly the key's own, which is what `lonePress()` and
        // `holdStep()` require of a modifier pressed alone.
        event.modifierFlags = down ? flag : 0;
        event.changedModifierFlags = flag;
        event.isModifierDown = down;
    } else {
        event.type = down ? Type::keyDown : Type::keyUp;
        // The stored modifiers are given for press and release alike, so `exactMatch()` accepts
        // both.
        event.modifierFlags = dictation->modifiers;
    }
    handleKeyEvent(event);
}

// A click with a lone modifier held is a combination such as Ctrl+click, so it discards the
// dictation that press started, just as another key would. Both checks return at once when no such
// press is under way.
void GlobalShortcutManager::onMouseButton(int, bool down)
{
    if (down && !m_isRecording) {
        checkInterruptedSharedPress();
        checkInterruptedHoldPress();
    }
}

// Also guards against null: callers may use `m_dictation` right after this returns true. Paused
// counts as active, so a paused dictation can still be cancelled.
bool GlobalShortcutManager::dictationActive() const
{
    return m_dictation
        && (m_dictation->state() == DictationState::recording || m_dictation->state() == DictationState::paused);
}

// False when either is unset; two empty shortcuts are not a shared key.
bool GlobalShortcutManager::sharedToggleHold() const
{
    const auto toggle = shortcut(GlobalShortcutActionID::toggleRecording);
    const auto hold = shortcut(GlobalShortcutActionID::holdToRecord);
    return toggle && hold && toggle->keyCode == hold->keyCode && toggle->modifiers == hold->modifiers;
}

// True from the press on, whether the hold is still waiting, already started, or belongs to the
// shared key. `matchesCancel()` uses it to accept the cancel key together with the hold key's
// modifiers. Holds of mode shortcuts are not counted.
bool GlobalShortcutManager::hasHoldInProgress() const
{
    return m_holdToRecordTask || m_didStartHoldToRecord || m_sharedToggleKeyDown || m_sharedToggleHoldActive;
}

// Returns whether the event belongs to a claimed shortcut, or is the swallowed release. While a
// shortcut recorder captures, nothing is processed and false is returned.
bool GlobalShortcutManager::handleKeyEvent(const GlobalKeyEvent& event)
{
    if (m_isRecording || event.isShortcutRecordingActive)
        return false;
    if (swallowsTrailingKeyUp(event))
        return true;
    // Asked before the steps run, because they can start or end a dictation and the answer for
    // cancel depends on whether one is active.
    const bool claimed = claims(event);

    // Repeats and releases are left out: a held key repeating, or a key let go, does not turn a
    // lone modifier into a combination.
    const bool anotherPress = (event.type == Type::keyDown && !event.isARepeat)
        || (event.type == Type::flagsChanged && event.isModifierDown == true);
    // The interruption check comes before the steps, so the dictation is already discarded when
    // they look at its state. The toggle key itself does not count as another key.
    if (anotherPress && m_sharedPressStartedDictation) {
        const auto toggle = shortcut(GlobalShortcutActionID::toggleRecording);
        if (!toggle || event.keyCode != toggle->keyCode)
            checkInterruptedSharedPress();
    }
    if (anotherPress && m_holdPressStartedDictation) {
        // The cancel key with the hold key down is the cancel shortcut, never a combination.
        const auto hold = shortcut(GlobalShortcutActionID::holdToRecord);
        const auto cancel = shortcut(GlobalShortcutActionID::cancelDictation);
        if ((!hold || event.keyCode != hold->keyCode) && !(cancel && matchesCancel(event, *cancel)))
            checkInterruptedHoldPress();
    }

    // The hold step runs before the action step because a key shared by toggle and hold is handled
    // there; `fireFirstMatchingAction()` then only has to skip it.
    switch (event.type) {
    case Type::keyDown:
        m_pendingModifierCandidateKeyCode.reset();
        cancelStep(event);
        holdStep(event);
        modeStep(event);
        keyStep(event);
        break;
    case Type::keyUp:
        cancelStep(event);
        holdStep(event);
        modeStep(event);
        keyStep(event);
        break;
    case Type::flagsChanged:
        cancelStep(event);
        holdStep(event);
        modeStep(event);
        modifierStep(event);
        break;
    }
    return claimed;
}

// Swallows at most one release. Other events pass and leave the entry waiting, and an entry whose
// time has come is discarded: an event exactly at `expiresAt` is already too late.
bool GlobalShortcutManager::swallowsTrailingKeyUp(const GlobalKeyEvent& event)
{
    if (!m_suppressedRecordedKeyUp)
        return false;
    if (!(currentTime() < m_suppressedRecordedKeyUp->expiresAt)) {
        m_suppressedRecordedKeyUp.reset();
        return false;
    }
    if (event.type == Type::keyUp && event.keyCode == m_suppressedRecordedKeyUp->keyCode) {
        m_log.debug(
            QStringLiteral("⌨️ Suppressing trailing keyUp after shortcut capture keyCode=%1").arg(event.keyCode));
        m_suppressedRecordedKeyUp.reset();
        return true;
    }
    return false;
}

// Changes nothing; it only reports. A lone modifier set for paste is claimed on release alone, one
// set for cancel on press and release, and cancel is considered only during a dictation.
bool GlobalShortcutManager::claims(const GlobalKeyEvent& event) const
{
    if (const auto paste = shortcut(GlobalShortcutActionID::pasteLastTranscription)) {
        if (exactMatch(event, *paste, Type::keyDown) || exactMatch(event, *paste, Type::keyUp))
            return true;
        if (isModifierOnly(*paste) && releaseMatch(event, *paste))
            return true;
    }
    if (!dictationActive())
        return false;
    if (const auto cancel = shortcut(GlobalShortcutActionID::cancelDictation)) {
        if (exactMatch(event, *cancel, Type::keyDown) || exactMatch(event, *cancel, Type::keyUp))
            return true;
        if (isModifierOnly(*cancel) && event.type == Type::flagsChanged && event.keyCode == cancel->keyCode
            && (event.changedModifierFlags & keyFlagOf(*cancel)))
            return true;
    }
    return false;
}

void GlobalShortcutManager::cancelStep(const GlobalKeyEvent& event)
{
    // A modifier pressed before the dictation became active must not count as the start of a
    // cancel tap, so the candidate is forgotten.
    if (!dictationActive()) {
        m_pendingModifierCandidateKeyCode.reset();
        return;
    }
    const auto cancel = shortcut(GlobalShortcutActionID::cancelDictation);
    if (event.type == Type::flagsChanged && event.isModifierDown.has_value()) {
        const auto info = modifierKeyInfo(event.keyCode);
        if (info && *event.isModifierDown && event.modifierFlags == info->flag)
            m_pendingModifierCandidateKeyCode = event.keyCode;
        if (!*event.isModifierDown && m_pendingModifierCandidateKeyCode && cancel && isModifierOnly(*cancel)
            && *m_pendingModifierCandidateKeyCode == event.keyCode && event.keyCode == cancel->keyCode) {
            m_log.info(QStringLiteral("⏹️ Cancel shortcut triggered (modifier tap)"));
            m_pendingModifierCandidateKeyCode.reset();
            if (m_cancelHandler)
                m_cancelHandler();
            // The same release would also satisfy `matchesCancel()` below, so without this return
            // the handler would run twice.
            return;
        }
    }
    if (cancel && matchesCancel(event, *cancel)) {
        m_log.info(QStringLiteral("⏹️ Cancel shortcut triggered"));
        if (m_cancelHandler)
            m_cancelHandler();
    }
}

// Besides an exact match, this accepts the cancel key while a hold is in progress, when the hold
// key's modifiers are necessarily in the flags. `handleKeyEvent()` asks it too, to tell a cancel
// from a key that interrupts the hold.
bool GlobalShortcutManager::matchesCancel(const GlobalKeyEvent& event, const GlobalShortcut& cancel) const
{
    if (event.isARepeat)
        return false;
    if (isModifierOnly(cancel))
        return releaseMatch(event, cancel);
    if (exactMatch(event, cancel, Type::keyDown))
        return true;
    if (event.type != Type::keyDown || event.keyCode != cancel.keyCode || !hasHoldInProgress())
        return false;
    const auto hold = shortcut(GlobalShortcutActionID::holdToRecord);
    if (!hold)
        return false;
    // Suppose the hold key is a modifier with flag 0x100000 and cancel has no modifiers. The
    // cancel key then arrives with flags 0x100000; they overlap `holdFlags`, and what remains is
    // 0, equal to the cancel modifiers, so it matches. With 0x120000 the rest is 0x20000 and it
    // does not.
    const quint64 holdFlags = hold->modifiers | keyFlagOf(*hold);
    const quint64 flags = maskedFlags(event);
    return (flags & holdFlags) && (flags & ~holdFlags) == cancel.modifiers;
}

// Recognizes press and release of the hold shortcut. A shared key goes to the tap-or-hold
// handlers. Otherwise a lone modifier starts dictation at once where a start is possible, and a
// chord starts it after `holdDelay`; the release ends what was started.
void GlobalShortcutManager::holdStep(const GlobalKeyEvent& event)
{
    const auto hold = shortcut(GlobalShortcutActionID::holdToRecord);
    if (!hold || event.isARepeat)
        return;
    const bool modifierOnly = isModifierOnly(*hold);
    const quint64 flag = keyFlagOf(*hold);
    if (sharedToggleHold()) {
        if (exactMatch(event, *hold, Type::keyDown) || (modifierOnly && lonePress(event, *hold)))
            handleSharedToggleKeyDown();
        else if (exactMatch(event, *hold, Type::keyUp)
            || (modifierOnly && event.type == Type::flagsChanged && event.keyCode == hold->keyCode
                && event.isModifierDown == false && (event.changedModifierFlags & flag)))
            handleSharedToggleKeyUp();
        // A shared key must not reach the plain hold logic below, which would start a second hold
        // for the same press.
        return;
    }
    bool pressed = exactMatch(event, *hold, Type::keyDown);
    bool released = exactMatch(event, *hold, Type::keyUp);
    if (modifierOnly && event.type == Type::flagsChanged && event.keyCode == hold->keyCode
        && (event.changedModifierFlags & flag) && event.isModifierDown.has_value()) {
        // A press counts only when the modifier is alone, while a release counts whatever else is
        // held; otherwise a modifier added during the hold would keep it from ending.
        pressed = *event.isModifierDown && event.modifierFlags == flag;
        released = !*event.isModifierDown;
    }
    if (pressed) {
        m_didStartHoldToRecord = false;
        m_holdToRecordTask.reset();
        // A lone modifier held down records from its press, as the shared key does, so the first word is
        // not lost waiting for the hold to be sure; a combination it turns out to begin drops that
        // dictation without a word. A chord, which nothing else begins, keeps the wait.
        if (modifierOnly && m_dictation && mayStart(m_dictation->state())) {
            // Set so that the release calls `endHoldToRecord()`. An interruption clears it again,
            // and the release then does nothing.
            m_didStartHoldToRecord = true;
            startLoneModifierHold();
            return;
        }
        // A release before the delay resets this task, so a short tap of a chord starts no
        // dictation. A lone modifier also lands here when the dictation cannot start now; its
        // state is tested again once the delay has passed.
        m_holdToRecordTask = after(holdDelay, [this] {
            m_holdToRecordTask.reset();
            m_didStartHoldToRecord = true;
            startHoldToRecord();
        });
    } else if (released) {
        m_holdToRecordTask.reset();
        // The press stayed alone: its dictation is the user's; feedback still follows at its time.
        m_holdPressStartedDictation = false;
        // False after a short tap or an interrupted press, so such a release leaves the
        // dictation's state alone.
        if (m_didStartHoldToRecord) {
            m_didStartHoldToRecord = false;
            endHoldToRecord();
        }
    }
}

// Acts on the first mode whose shortcut matches and then stops. If two modes hold the same
// shortcut, the one met first in the hash gets the event.
void GlobalShortcutManager::modeStep(const GlobalKeyEvent& event)
{
    if (event.isARepeat)
        return;
    for (auto it = m_modeShortcuts.cbegin(); it != m_modeShortcuts.cend(); ++it) {
        const GlobalShortcut& shortcut = it.value();
        // Must be a copy. The press handler may find the mode deleted and remove its entry from
        // `m_modeShortcuts`, which would leave a reference into the map dangling. The returns
        // after each handler call keep the loop from using its iterator after such a change.
        const QUuid id = it.key();
        if (exactMatch(event, shortcut, Type::keyDown)) {
            handleTranscriptionModeShortcutDown(id);
            return;
        }
        if (exactMatch(event, shortcut, Type::keyUp)) {
            handleTranscriptionModeShortcutUp(id);
            return;
        }
        const quint64 flag = keyFlagOf(shortcut);
        if (flag && event.type == Type::flagsChanged && event.keyCode == shortcut.keyCode
            && (event.changedModifierFlags & flag)) {
            // The release is accepted whatever other modifiers are down, whereas the press further
            // on must be alone.
            if (event.isModifierDown == false) {
                handleTranscriptionModeShortcutUp(id);
                return;
            }
            if (lonePress(event, shortcut)) {
                handleTranscriptionModeShortcutDown(id);
                return;
            }
        }
    }
}

// An action on a lone modifier fires on its release, not on its press.
void GlobalShortcutManager::modifierStep(const GlobalKeyEvent& event)
{
    fireFirstMatchingAction([&event](const GlobalShortcut& shortcut) { return releaseMatch(event, shortcut); });
}

// Ordinary keys fire on release too, so keyDown events do nothing here. Holding a key and its
// repeats therefore cannot run an action several times.
void GlobalShortcutManager::keyStep(const GlobalKeyEvent& event)
{
    if (event.type == Type::keyUp)
        fireFirstMatchingAction(
            [&event](const GlobalShortcut& shortcut) { return exactMatch(event, shortcut, Type::keyUp); });
}

// Fires at most one action for an event, in a fixed order: toggle, paste, latest transcript, tools
// menu, then single tools. Hold and cancel have their own steps and are not looked up here.
void GlobalShortcutManager::fireFirstMatchingAction(const std::function<bool(const GlobalShortcut&)>& matches)
{
    auto fired = [&](GlobalShortcutActionID action) {
        const auto s = shortcut(action);
        return s && matches(*s);
    };
    if (fired(GlobalShortcutActionID::toggleRecording)) {
        // The shared key's press and release were the hold step's.
        if (!sharedToggleHold())
            handleToggleRecording();
        // Returns for a shared key as well, so a later action with the same shortcut does not fire
        // in its place.
        return;
    }
    if (fired(GlobalShortcutActionID::pasteLastTranscription)) {
        pasteLastTranscription();
        return;
    }
    if (fired(GlobalShortcutActionID::goToLatestTranscript)) {
        goToLatestTranscript();
        return;
    }
    if (fired(GlobalShortcutActionID::showWritingToolsMenu)) {
        showWritingToolsMenu();
        return;
    }
    for (auto it = m_toolShortcuts.cbegin(); it != m_toolShortcuts.cend(); ++it) {
        if (matches(it.value())) {
            // The coroutine takes the id by value, since it can outlive this loop and the map
            // entry.
            runWritingToolShortcut(it.key());
            return;
        }
    }
}

// Discards the dictation a shared lone modifier began when another key or a mouse button joins it.
// The press must still be down: after the release the dictation belongs to the user and other keys
// leave it alone.
void GlobalShortcutManager::checkInterruptedSharedPress()
{
    if (!m_sharedPressStartedDictation || !m_sharedToggleKeyDown)
        return;
    // Cleared before the cancel, so that further keys of the same combination find nothing left to
    // interrupt.
    m_sharedPressStartedDictation = false;
    // The pending feedback goes first, so the discarded dictation is never announced. Dropping the
    // hold task and flags keeps the later release from ending a dictation as a hold.
    m_deferredFeedbackTask.reset();
    m_sharedToggleHoldTask.reset();
    m_sharedToggleHoldActive = false;
    m_sharedToggleHoldEligible = false;
    if (!m_dictation)
        return;
    const DictationState state = m_dictation->state();
    if (state == DictationState::recording || state == DictationState::paused) {
        m_log.info(QStringLiteral("🤫 Another key joined the dictation key: dictation discarded"));
        m_dictation->cancelDictationSilently(DictationInitiator::app);
    }
}

// Counterpart for a hold key that is not shared. It needs no separate key-down test, because the
// release clears `m_holdPressStartedDictation` itself.
void GlobalShortcutManager::checkInterruptedHoldPress()
{
    if (!m_holdPressStartedDictation)
        return;
    m_holdPressStartedDictation = false;
    m_deferredFeedbackTask.reset();
    // Without this the coming release would call `endHoldToRecord()` for a dictation already
    // discarded.
    m_didStartHoldToRecord = false;
    if (dictationActive()) {
        m_log.info(QStringLiteral("🤫 Another key joined the hold key: dictation discarded"));
        m_dictation->cancelDictationSilently(DictationInitiator::app);
    }
}

// The returned object is the context handed to the scheduler, and the member that keeps it doubles
// as the "still waiting" mark: tests like `m_holdToRecordTask` mean the delay has not run. Work
// that uses such a mark therefore resets it first. The caller must keep the handle.
std::unique_ptr<QObject> GlobalShortcutManager::after(std::chrono::milliseconds delay, std::function<void()> work)
{
    auto handle = std::make_unique<QObject>();
    m_services.scheduler.after(delay, handle.get(), std::move(work));
    return handle;
}

// Wall-clock time, used for the expiry of the suppressed release. A clock given in the services
// takes precedence.
QDateTime GlobalShortcutManager::currentTime() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTimeUtc();
}

// Press lengths are measured on a steady clock, so a change of the system time cannot turn a tap
// into a hold or the reverse.
std::chrono::milliseconds GlobalShortcutManager::pressClock() const
{
    if (m_services.pressClock)
        return m_services.pressClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// Without a press time the answer is false. The limit itself counts as held: if `holdDelay` were
// 300 ms, a press at 1000 and a release at 1300 would be a hold, a release at 1299 a tap.
bool GlobalShortcutManager::heldForHoldDelay(std::optional<std::chrono::milliseconds> pressedAt) const
{
    return pressedAt && pressClock() - *pressedAt >= holdDelay;
}

QString GlobalShortcutManager::savedFileName() const
{
    if (m_dictation) {
        if (auto name = m_dictation->currentRecordingFilename())
            return *name;
    }
    return QStringLiteral("File not saved");
}

// Stops a running dictation or starts one from idle or error; in any other state, paused for
// instance, it does nothing. The start path has no suspension point, and a QCoro task begins
// running when called, so the new state can be read as soon as the call returns.
// `handleSharedToggleKeyDown()` depends on that.
QCoro::Task<void> GlobalShortcutManager::handleToggleRecording(bool deferFeedback)
{
    m_log.info(QStringLiteral("🎙️ Recording toggle triggered"));
    QPointer<GlobalShortcutManager> self = this;
    QPointer<DictationCommands> dictation = m_dictation;
    if (!dictation)
        co_return;
    const DictationState state = dictation->state();
    if (state == DictationState::recording) {
        m_log.info(QStringLiteral("⏹️ Stopping recording via shortcut"));
        QCoro::Task<void> stopping = dictation->stopDictation(DictationInitiator::app);
        co_await std::move(stopping);
        // Both objects can be destroyed during the wait, so neither may be used before this test.
        if (self && dictation) {
            if (auto name = dictation->currentRecordingFilename())
                m_log.info(QStringLiteral("💾 Recording stopped: %1").arg(*name));
        }
    } else if (mayStart(state)) {
        m_log.info(QStringLiteral("🔴 Starting recording via shortcut"));
        if (deferFeedback)
            dictation->startDictationWithDeferredFeedback(DictationInitiator::app);
        else
            dictation->startDictation(DictationInitiator::app);
    }
}

void GlobalShortcutManager::startHoldToRecord()
{
    m_log.info(QStringLiteral("🎙️ Hold-to-record key down"));
    // The state is tested now and not at the press, because it may have changed while `holdDelay`
    // ran.
    if (m_dictation && mayStart(m_dictation->state())) {
        m_log.info(QStringLiteral("🔴 Starting hold-to-record"));
        m_dictation->startDictation(DictationInitiator::app);
    } else {
        m_log.info(QStringLiteral("⚠️ Cannot start hold-to-record - not idle or error"));
    }
}

// The caller must have checked that `m_dictation` is set and may start, since it is used here
// without a test.
void GlobalShortcutManager::startLoneModifierHold()
{
    m_log.info(QStringLiteral("🎙️ Hold-to-record key down"));
    m_log.info(QStringLiteral("🔴 Starting hold-to-record"));
    m_dictation->startDictationWithDeferredFeedback(DictationInitiator::app);
    // Reads the result of the start from the state: if it is still idle or error, nothing began,
    // so there is nothing to interrupt and no feedback to schedule.
    m_holdPressStartedDictation = m_dictation && !mayStart(m_dictation->state());
    if (m_holdPressStartedDictation)
        deferFeedbackOfLonePress();
}

// Serves the shared key and the plain hold key with one task; a newer press replaces the wait of
// an older one. The release does not cancel it, only an interruption does.
void GlobalShortcutManager::deferFeedbackOfLonePress()
{
    m_deferredFeedbackTask = after(deferredFeedbackDelay, [this] {
        m_deferredFeedbackTask.reset();
        // A dictation that ended meanwhile has nothing left to announce.
        if (dictationActive())
            m_dictation->showDeferredFeedback();
    });
}

// Ends a dictation only in the recording state, so one that was paused, stopped or cancelled
// during the hold is left as it is.
QCoro::Task<void> GlobalShortcutManager::endHoldToRecord()
{
    m_log.info(QStringLiteral("🎙️ Hold-to-record key up"));
    QPointer<GlobalShortcutManager> self = this;
    QPointer<DictationCommands> dictation = m_dictation;
    if (!dictation || dictation->state() != DictationState::recording) {
        m_log.info(QStringLiteral("⚠️ Cannot end hold-to-record - not recording"));
        co_return;
    }
    m_log.info(QStringLiteral("⏹️ Stopping hold-to-record"));
    // Uses the variant that waits for the start, unlike the toggle's stop, because a short press
    // can be released right after it began the dictation.
    QCoro::Task<void> stopping = dictation->stopDictationWhenStarted(DictationInitiator::app);
    co_await std::move(stopping);
    if (self)
        m_log.info(QStringLiteral("💾 Hold-to-record ended: %1").arg(savedFileName()));
}

void GlobalShortcutManager::handleSharedToggleKeyDown()
{
    const DictationState state = m_dictation ? m_dictation->state() : DictationState(DictationState::idle);
    // Must be read before the toggle below changes the state. Traced from idle: the press starts a
    // dictation and is eligible, and a quick release leaves it recording. The next press finds it
    // recording, so it stops it and is not eligible, and however long it lasts its release ends
    // nothing.
    m_sharedToggleHoldEligible = m_dictation && mayStart(state);
    m_sharedToggleKeyDown = true;
    m_sharedToggleKeyDownAt = pressClock();
    m_sharedToggleHoldActive = false;
    m_sharedToggleHoldTask.reset();

    // A lone modifier is also the first key of every combination with it: its dictation records from
    // the press, so no word is lost, but says so only once the press has stayed alone a moment.
    const auto toggle = shortcut(GlobalShortcutActionID::toggleRecording);
    const bool deferFeedback = m_sharedToggleHoldEligible && toggle && isModifierOnly(*toggle);
    // Runs as far as the start before returning, so the next line sees the resulting state. A
    // failed start leaves idle or error, and the press is then not marked as having started
    // anything.
    handleToggleRecording(deferFeedback);
    m_sharedPressStartedDictation = deferFeedback && m_dictation && !mayStart(m_dictation->state());
    if (m_sharedPressStartedDictation)
        deferFeedbackOfLonePress();

    // A press that stopped a dictation gets no hold timer, otherwise its release would count as
    // the end of a hold.
    if (m_sharedToggleHoldEligible) {
        m_sharedToggleHoldTask = after(holdDelay, [this] {
            m_sharedToggleHoldTask.reset();
            if (m_sharedToggleKeyDown)
                m_sharedToggleHoldActive = true;
        });
    }
}

void GlobalShortcutManager::handleSharedToggleKeyUp()
{
    // A press held for the hold delay is a hold though its timer has not run: a release that came while the
    // events waited (a busy main thread) is handled before a timer that fell due meanwhile, and taken for a tap it
    // would leave the dictation recording.
    if (m_sharedToggleKeyDown && m_sharedToggleHoldTask && heldForHoldDelay(m_sharedToggleKeyDownAt))
        m_sharedToggleHoldActive = true;
    // The key-down flag and the task are cleared only after the test above, which needs both. A
    // task that is gone means the timer has run, the press was interrupted, or it was never
    // eligible.
    m_sharedToggleKeyDown = false;
    m_sharedToggleHoldTask.reset();
    // The press stayed alone: its dictation is the user's; feedback still follows at its time.
    m_sharedPressStartedDictation = false;
    if (m_sharedToggleHoldActive)
        endHoldToRecord();
    // Cleared after use, so each press starts as a tap until its own delay has passed.
    m_sharedToggleHoldActive = false;
    m_sharedToggleHoldEligible = false;
}

void GlobalShortcutManager::handleTranscriptionModeShortcutDown(const QUuid& modeId)
{
    // A press whose mode has no shortcut any more (a deleted mode's, whose shortcut its own press removed) gets no
    // release that matches: it holds no other mode's press back.
    if (m_modePressedId && !m_modeShortcuts.contains(*m_modePressedId))
        m_modePressedId.reset();
    // One mode press is followed at a time. While mode A's key is down, a press of mode B's key is
    // ignored, and B's release is ignored as well because it does not equal `m_modePressedId`.
    if (m_modePressedId && *m_modePressedId != modeId)
        return;
    // Read before the shortcut is handled, as for the shared key: only a press that could start a
    // dictation may end it on release.
    m_modeHoldEligible = m_dictation && mayStart(m_dictation->state());
    m_modePressedId = modeId;
    m_modePressedAt = pressClock();
    m_modeHoldActive = false;
    m_modeHoldTask.reset();
    handleTranscriptionModeShortcut(modeId);
    if (m_modeHoldEligible) {
        m_modeHoldTask = after(holdDelay, [this, modeId] {
            m_modeHoldTask.reset();
            // The id is compared again, so a delay left from one mode's press cannot mark another
            // mode's press as a hold.
            if (m_modePressedId == modeId)
                m_modeHoldActive = true;
        });
    }
}

void GlobalShortcutManager::handleTranscriptionModeShortcutUp(const QUuid& modeId)
{
    // Also true when no mode is pressed, so a release without its press is ignored.
    if (m_modePressedId != modeId)
        return;
    // Held for the hold delay, as the shared key's press above.
    const bool wasActive = m_modeHoldActive || (m_modeHoldTask && heldForHoldDelay(m_modePressedAt));
    // The state is cleared before the hold is ended, so the next press starts fresh even while the
    // stop is still being awaited.
    m_modeHoldTask.reset();
    m_modePressedId.reset();
    m_modeHoldActive = false;
    m_modeHoldEligible = false;
    if (wasActive)
        endTranscriptionModeHold(modeId);
}

// Takes the id by value because a coroutine can outlive its caller's variable. The same shortcut
// starts with its mode or stops; while recording it stops whichever mode is in use.
QCoro::Task<void> GlobalShortcutManager::handleTranscriptionModeShortcut(QUuid modeId)
{
    m_log.info(QStringLiteral("🎹 Transcription mode shortcut triggered for mode ID: %1")
                   .arg(modeId.toString(QUuid::WithoutBraces)));
    QPointer<GlobalShortcutManager> self = this;
    QPointer<DictationCommands> dictation = m_dictation;
    if (!dictation)
        co_return;
    const DictationState state = dictation->state();
    if (state == DictationState::recording) {
        m_log.info(QStringLiteral("⏹️ Stopping recording via transcription mode shortcut"));
        QCoro::Task<void> stopping = dictation->stopDictation(DictationInitiator::app);
        co_await std::move(stopping);
        if (self && dictation) {
            if (auto name = dictation->currentRecordingFilename())
                m_log.info(QStringLiteral("💾 Recording stopped: %1").arg(*name));
        }
    } else if (mayStart(state)) {
        // A null mode needs no message here: `transcriptionModeForShortcut()` has logged it and,
        // where enabled, notified the user.
        if (auto mode = transcriptionModeForShortcut(modeId))
            startRecording(mode, QStringLiteral("transcription mode shortcut"));
    } else {
        m_log.error(QStringLiteral("⚠️ Cannot start recording - current state: %1").arg(state.rawValue()));
    }
}

// Like `endHoldToRecord()`, but for a mode key: only a dictation in the recording state is ended.
QCoro::Task<void> GlobalShortcutManager::endTranscriptionModeHold(QUuid modeId)
{
    m_log.info(
        QStringLiteral("🎹 Transcription mode hold ended for mode ID: %1").arg(modeId.toString(QUuid::WithoutBraces)));
    QPointer<GlobalShortcutManager> self = this;
    QPointer<DictationCommands> dictation = m_dictation;
    if (!dictation || dictation->state() != DictationState::recording) {
        m_log.info(QStringLiteral("⚠️ Cannot end hold-to-record for mode - not recording"));
        co_return;
    }
    QCoro::Task<void> stopping = dictation->stopDictationWhenStarted(DictationInitiator::app);
    co_await std::move(stopping);
    if (self)
        m_log.info(QStringLiteral("💾 Transcription mode hold ended: %1").arg(savedFileName()));
}

// Returns null both when the fetch fails and when the mode no longer exists. Only the second case
// removes the shortcut; after a failed fetch the mode may still be there, so its shortcut is kept.
std::shared_ptr<TranscriptionMode> GlobalShortcutManager::transcriptionModeForShortcut(const QUuid& modeId)
{
    QList<std::shared_ptr<TranscriptionMode>> found;
    const bool notify = m_services.notifications && m_services.notifications->notificationConfig().enabled;
    try {
        found = m_services.modelContext.fetch(
            store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::idKey == modeId});
    } catch (const std::exception& error) {
        m_log.error(QStringLiteral("❌ Failed to fetch transcription mode: %1").arg(QString::fromUtf8(error.what())));
        if (notify)
            m_services.notifications->showNotification(QStringLiteral("Recording Start Failed"),
                QStringLiteral(
                    "Failed to start audio recording. Please check your microphone permissions and settings."),
                NotificationKind::failure);
        return nullptr;
    }
    if (found.isEmpty()) {
        const QString id = modeId.toString(QUuid::WithoutBraces);
        m_log.error(QStringLiteral("❌ Transcription mode not found for ID: %1").arg(id));
        // Changes `m_modeShortcuts` while `modeStep()` may be iterating over it further up the
        // call chain, which is why that loop returns right after the handler.
        setTranscriptionModeShortcut(std::nullopt, modeId);
        m_log.info(QStringLiteral("🧹 Removed orphaned transcription mode shortcut for ID: %1").arg(id));
        if (notify)
            m_services.notifications->showNotification(QStringLiteral("Transcription Mode Not Found"),
                QStringLiteral("No transcription mode is available for the current application"),
                NotificationKind::failure);
        return nullptr;
    }
    return found.first();
}

void GlobalShortcutManager::startRecording(const std::shared_ptr<TranscriptionMode>& mode, const QString& source)
{
    m_log.info(QStringLiteral("🔴 Starting recording via %1 with mode: %2").arg(source, mode->name()));
    // The mode is made active before the dictation starts, so the start takes place with it
    // selected.
    if (m_modeSelection)
        m_modeSelection->setActiveTranscriptionMode(mode, true);
    if (m_dictation)
        m_dictation->startDictation(DictationInitiator::app);
    m_log.info(QStringLiteral("✅ Recording started with mode: %1").arg(mode->name()));
}

// Returns the reason a shortcut cannot be given to `owner`, or nothing if it can. The first
// failing test decides: the rules for cancel, the fixed list, keys held by other applications,
// then the shortcuts stored here.
std::optional<QString> GlobalShortcutManager::validationMessage(
    quint16 keyCode, quint64 modifiers, const GlobalShortcutOwner& owner)
{
    if (owner == GlobalShortcutOwner::action(GlobalShortcutActionID::cancelDictation)) {
        if (modifierKeyInfo(keyCode))
            return QStringLiteral("Cancel Dictation can't be a modifier-only shortcut.");
        // Key code 53 is Escape. So 53 without modifiers passes, 49 without modifiers is refused,
        // and 49 with a modifier goes on to the tests below.
        if (modifiers == 0 && keyCode != 53)
            return QStringLiteral("Cancel Dictation without modifiers must be Escape.");
    }
    static const QList<std::pair<quint16, quint64>> systemShortcuts{
        {49, GlobalShortcut::command},
        {49, GlobalShortcut::option | GlobalShortcut::command},
        {48, GlobalShortcut::command},
        {12, GlobalShortcut::command},
        {13, GlobalShortcut::command},
        {4, GlobalShortcut::command},
        {46, GlobalShortcut::command},
        {20, GlobalShortcut::shift | GlobalShortcut::command},
        {21, GlobalShortcut::shift | GlobalShortcut::command},
        {23, GlobalShortcut::shift | GlobalShortcut::command},
        {53, GlobalShortcut::option | GlobalShortcut::command},
    };
    const QString systemMessage = QStringLiteral("This shortcut is a system shortcut.");
    // Key and modifiers must both be equal: 49 with command is refused, while 49 with command and
    // shift is not in the list and goes on.
    if (systemShortcuts.contains(std::pair{keyCode, modifiers}))
        return systemMessage;
    // On this desktop another application's grab of the combination is what makes it the system's.
    if (!modifierKeyInfo(keyCode) && !(modifiers & GlobalShortcut::function)) {
        const auto mapping = keyMapping(keyCode);
        if (mapping && mapping->keysym != 0) {
            const GrabbedKey key{mapping->keysym, modifiers};
            // A key in this manager's own grab list is not asked about, so its own grab does not
            // make a shortcut look like the system's.
            if (!m_grabbed.contains(key) && m_services.input.isHeldElsewhere(key))
                return systemMessage;
        }
    }
    if (const auto name = conflictingShortcutOwnerName(keyCode, modifiers, owner))
        return QStringLiteral("This shortcut is already used for %1.").arg(*name);
    return std::nullopt;
}

// Looks through actions, modes and tools, in that order, and names the first with the same key and
// modifiers. The `excluding` owner is skipped so that confirming its present shortcut is no
// conflict.
std::optional<QString> GlobalShortcutManager::conflictingShortcutOwnerName(
    quint16 keyCode, quint64 modifiers, const GlobalShortcutOwner& excluding)
{
    auto equal = [&](const GlobalShortcut& s) { return s.keyCode == keyCode && s.modifiers == modifiers; };
    const auto* excludedAction = std::get_if<GlobalShortcutActionID>(&excluding.value);
    for (GlobalShortcutActionID action : GlobalShortcutActionID::allCases()) {
        if (excludedAction) {
            if (*excludedAction == action)
                continue;
            // Toggle and hold may have the same shortcut: `sharedToggleHold()` then tells tap from
            // hold. Each therefore ignores the other, while any further action with that key still
            // conflicts.
            if (*excludedAction == GlobalShortcutActionID::toggleRecording
                && action == GlobalShortcutActionID::holdToRecord)
                continue;
            if (*excludedAction == GlobalShortcutActionID::holdToRecord
                && action == GlobalShortcutActionID::toggleRecording)
                continue;
        }
        if (const auto s = shortcut(action); s && equal(*s))
            return action.displayName();
    }
    const auto* excludedMode = std::get_if<GlobalShortcutOwner::TranscriptionModeOwner>(&excluding.value);
    for (auto it = m_modeShortcuts.cbegin(); it != m_modeShortcuts.cend(); ++it) {
        if (excludedMode && excludedMode->id == it.key())
            continue;
        if (equal(it.value()))
            return transcriptionModeDisplayName(it.key());
    }
    const auto* excludedTool = std::get_if<GlobalShortcutOwner::WritingToolOwner>(&excluding.value);
    for (auto it = m_toolShortcuts.cbegin(); it != m_toolShortcuts.cend(); ++it) {
        if (excludedTool && excludedTool->id == it.key())
            continue;
        if (equal(it.value()))
            return writingToolDisplayName(it.key());
    }
    return std::nullopt;
}

// The name only goes into a message, so a failed fetch falls back to the general term instead of
// stopping the validation.
QString GlobalShortcutManager::transcriptionModeDisplayName(const QUuid& id)
{
    try {
        const auto found
            = m_services.modelContext.fetch(store::FetchDescriptor<TranscriptionMode>{TranscriptionMode::idKey == id});
        if (!found.isEmpty())
            return found.first()->name();
    } catch (const std::exception&) {
        // Named by its kind, as when the mode is gone.
    }
    return QStringLiteral("Transcription Mode");
}

QString GlobalShortcutManager::writingToolDisplayName(const QUuid& id)
{
    try {
        const auto found
            = m_services.modelContext.fetch(store::FetchDescriptor<ToolDefinition>{ToolDefinition::idKey == id});
        if (!found.isEmpty())
            return found.first()->name();
    } catch (const std::exception&) {
        // Named by its kind, as when the tool is gone.
    }
    return QStringLiteral("Writing Tool");
}

// Looks at the ten newest active transcripts and takes the first whose text is not blank. If the
// two newest are blank, the third is returned; if all ten are, the result is null even when an
// older one has text.
std::shared_ptr<Transcript> GlobalShortcutManager::latestTranscriptForPaste()
{
    QList<std::shared_ptr<Transcript>> recent;
    try {
        recent = m_services.modelContext.fetch(store::FetchDescriptor<Transcript>{
            Transcript::isActiveKey == true, {{Transcript::createdAtKey, store::SortOrder::reverse}}, 10});
    } catch (const std::exception& error) {
        m_log.error(
            QStringLiteral("Failed to fetch latest transcript for paste: %1").arg(QString::fromUtf8(error.what())));
        return nullptr;
    }
    for (const auto& transcript : recent) {
        if (!transcript->finalText().trimmed().isEmpty())
            return transcript;
    }
    return nullptr;
}

QCoro::Task<void> GlobalShortcutManager::pasteLastTranscription()
{
    const auto transcript = latestTranscriptForPaste();
    const QString text = transcript ? transcript->finalText().trimmed() : QString();
    // With text but no keyboard service nothing happens, and no warning appears either, because
    // that is meant for the case without text.
    if (!text.isEmpty() && m_services.keyboard) {
        QCoro::Task<bool> pasting = m_services.keyboard->pasteText(text, ClipboardPreservation::full());
        co_await std::move(pasting);
        co_return;
    }
    if (text.isEmpty() && m_services.notifications) {
        QPointer<NotificationManager> notifications = m_services.notifications;
        // Shown from the event loop, after the key event has been handled. The manager is the
        // timer's context object, so if it is destroyed first the call is dropped and the pointer
        // is not used.
        QTimer::singleShot(0, notifications, [notifications] {
            notifications->showWarning(QStringLiteral("No Transcription Available"),
                QStringLiteral("No recent transcription to paste. Record and transcribe audio first."));
        });
    }
}

void GlobalShortcutManager::goToLatestTranscript()
{
    // The callback is optional; an empty std::function would throw when called.
    if (m_services.goToLatestTranscript)
        m_services.goToLatestTranscript();
}

QCoro::Task<void> GlobalShortcutManager::showWritingToolsMenu()
{
    // The flag is shared with `runWritingToolShortcut()`, so the menu shortcut is ignored while a
    // tool runs, and a tool shortcut while the menu is being presented.
    if (m_isHandlingWritingToolTrigger) {
        m_log.debug(QStringLiteral("✍️ Ignoring re-entrant writing tools menu shortcut"));
        co_return;
    }
    m_isHandlingWritingToolTrigger = true;
    m_log.info(QStringLiteral("✍️ Show writing tools menu triggered"));
    if (m_services.writingTools)
        m_services.writingTools->presentMenuFromShortcut();
    m_isHandlingWritingToolTrigger = false;
}

// The flag stays set through the wait, so further tool or menu shortcuts are ignored, not queued,
// until this tool has finished.
QCoro::Task<void> GlobalShortcutManager::runWritingToolShortcut(QUuid toolId)
{
    const QString id = toolId.toString(QUuid::WithoutBraces);
    if (m_isHandlingWritingToolTrigger) {
        m_log.debug(QStringLiteral("✍️ Ignoring re-entrant writing tool shortcut for tool ID: %1").arg(id));
        co_return;
    }
    QPointer<GlobalShortcutManager> self = this;
    m_isHandlingWritingToolTrigger = true;
    m_log.info(QStringLiteral("✍️ Writing tool shortcut triggered for tool ID: %1").arg(id));
    if (m_services.writingTools) {
        QCoro::Task<void> running = m_services.writingTools->runTool(toolId);
        co_await std::move(running);
    }
    // The manager may have been destroyed while the tool ran, and writing the member would then
    // touch freed memory.
    if (self)
        m_isHandlingWritingToolTrigger = false;
}

} // namespace orvix
