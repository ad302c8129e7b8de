/*
 * Turns the session's key events into one global shortcut. setIsRecording is the gate in both
 * directions: starting connects to the key events and grabs the keyboard, stopping undoes both,
 * and an accepted shortcut ends recording through it too. A key travels from onKeyChanged through
 * the event builder to handleEvent, which judges a key press as a chord and passes modifier
 * changes to handleModifierChange. Two pieces of state link successive events: the lone modifier
 * waiting for its release, and the flag that swallows releases after a refused chord.
 */
#include "settings/GlobalShortcutRecorder.h"

#include "GlobalInputEvents.h"
#include "notifications/ToastManager.h"
#include "settings/ShortcutRecording.h"
#include "tray/KeySymbols.h"

#include <QVariantMap>

namespace orvix {

namespace {

// The flag bits that count as held modifiers while recording. Other bits in modifierFlags are
// masked off, so they can't keep the last modifier's release from reading as active == 0.
constexpr quint64 recordedModifierMask = 0x9E0000;
constexpr quint16 spaceKeyCode = 49;
constexpr quint16 arrowKeyCodes[] = {123, 124, 125, 126};

QString shortcutRecorderOptionalFlag(std::optional<bool> value)
{
    return value ? (*value ? QStringLiteral("true") : QStringLiteral("false")) : QStringLiteral("nil");
}

} // namespace

GlobalShortcutRecorder::GlobalShortcutRecorder(QObject* parent) : QObject(parent) { }

// Calls stopRecording directly rather than setIsRecording(false), so the grab ends without change
// signals being emitted from an object that is being destroyed.
GlobalShortcutRecorder::~GlobalShortcutRecorder()
{
    if (m_listening)
        stopRecording();
}

void GlobalShortcutRecorder::setRecording(ShortcutRecording* recording)
{
    if (recording == m_recording)
        return;
    // Must come before the swap: stopRecording reaches the shortcut manager through m_recording,
    // so the old object has to be still in place to be told that recording ended.
    setIsRecording(false);
    m_recording = recording;
    emit recordingChanged();
}

void GlobalShortcutRecorder::setShortcut(const std::optional<GlobalShortcut>& shortcut)
{
    if (shortcut == m_shortcut)
        return;
    m_shortcut = shortcut;
    emit shortcutChanged();
    // The label has its own signal because it depends on isRecording as well as on the shortcut;
    // keyCaps shares shortcutChanged.
    emit labelTextChanged();
}

QVariant GlobalShortcutRecorder::shortcutValue() const
{
    return toVariant(m_shortcut);
}

void GlobalShortcutRecorder::setShortcutValue(const QVariant& value)
{
    setShortcut(fromVariant(value));
}

void GlobalShortcutRecorder::setOwner(const QString& owner)
{
    if (owner == m_owner)
        return;
    m_owner = owner;
    emit ownerChanged();
}

// A refused start returns before m_isRecording changes and emits nothing, so the control stays
// idle.
void GlobalShortcutRecorder::setIsRecording(bool recording)
{
    if (recording == m_isRecording)
        return;
    if (recording) {
        if (!m_recording)
            return;
        // Under Wayland no key of another application would ever arrive, and every shortcut would wait.
        if (!m_recording->input().isAvailable()) {
            m_recording->toasts().show(
                ToastType::error, tr("Shortcut recording is not available in this session."), 2.0);
            return;
        }
    }
    // Set before startRecording because handleEvent drops events while this is false. The signals
    // wait until the keyboard has been grabbed or released, so receivers see the finished state.
    m_isRecording = recording;
    if (recording)
        startRecording();
    else
        stopRecording();
    emit isRecordingChanged();
    emit labelTextChanged();
}

void GlobalShortcutRecorder::clear()
{
    if (m_isRecording)
        return;
    emit cleared();
}

QString GlobalShortcutRecorder::labelText() const
{
    if (m_isRecording)
        return tr("Press a key");
    if (!m_shortcut)
        return tr("Record");
    return displayString(*m_shortcut);
}

void GlobalShortcutRecorder::startRecording()
{
    m_log.info(QStringLiteral("🎙️ Start recording shortcut"));
    if (GlobalShortcutManager* manager = m_recording->shortcutManager())
        manager->setRecording(true);
    m_pendingModifier.reset();
    m_ignoreModifierRelease = false;
    // A second pass would connect the key signal twice and handle one key press as two.
    if (m_listening)
        return;
    m_listening = true;
    // A fresh builder carries over nothing gathered during an earlier recording.
    m_builder = GlobalKeyEventBuilder();
    GlobalInputEvents& input = m_recording->input();
    // Connected before start() so that no event sent from then on is missed.
    m_keys = connect(&input, &GlobalInputEvents::keyChanged, this, &GlobalShortcutRecorder::onKeyChanged);
    input.start();
    // The grab is what keeps the keys from the application in front: they still come through the session's
    // key events above, which every client sees whoever holds the keyboard.
    m_grab = m_recording->grabber().grabKeyboard([](const GrabbedKeyEvent&) {});
    if (!m_grab)
        m_log.warning(QStringLiteral("⚠️ Keyboard not grabbed; recorded keys also reach the application in front"));
}

void GlobalShortcutRecorder::stopRecording()
{
    m_log.info(QStringLiteral("🛑 Stop recording shortcut"));
    // The pointer is a QPointer and may have gone null if the object was destroyed first; the
    // connection and the grab below are still ended in that case.
    if (m_recording) {
        if (GlobalShortcutManager* manager = m_recording->shortcutManager())
            manager->setIsRecording(false);
    }
    m_pendingModifier.reset();
    m_ignoreModifierRelease = false;
    if (!m_listening)
        return;
    m_listening = false;
    disconnect(m_keys);
    if (m_grab)
        m_grab->release();
    m_grab.reset();
}

bool GlobalShortcutRecorder::holdsKeyboard() const
{
    return m_grab && m_grab->isHeld();
}

void GlobalShortcutRecorder::onKeyChanged(quint32 keysym, bool down, const QString& text)
{
    // A keysym without a key code is passed on as unknownKeyCode instead of being dropped here, so
    // the builder still sees the event.
    const quint16 code = keyCodeForKeysym(keysym).value_or(GlobalKeyEvent::unknownKeyCode);
    GlobalKeyEvent event = m_builder.build(code, down, text.isEmpty() ? std::nullopt : std::optional(text));
    event.isShortcutRecordingActive = true;
    handleEvent(event);
}

bool GlobalShortcutRecorder::handleEvent(const GlobalKeyEvent& event)
{
    // Auto-repeats are dropped because a held key would otherwise be validated again and again,
    // showing a new toast for a refused chord each time.
    if (!m_isRecording || event.isARepeat)
        return false;
    m_log.debug(QStringLiteral("⌨️ Recorder event type=%1 keyCode=%2 modifiers=%3")
                    .arg(int(event.type))
                    .arg(event.keyCode)
                    .arg(event.modifierFlags));
    switch (event.type) {
    case GlobalKeyEvent::Type::flagsChanged:
        return handleModifierChange(event);
    case GlobalKeyEvent::Type::keyDown: {
        // Another key went down, so the modifier pressed before it is part of a chord and no
        // longer a candidate on its own.
        m_pendingModifier.reset();
        const std::optional<GlobalShortcut> candidate = shortcutFromKeyEvent(event);
        if (!candidate) {
            m_log.debug(QStringLiteral("⚠️ KeyDown ignored (no shortcut)"));
            return false;
        }
        if (isShortcutAllowed(*candidate)) {
            // The key is still down when its press is accepted, so its release arrives after
            // recording has ended. The manager is told which key to expect and given a deadline
            // two seconds ahead.
            if (GlobalShortcutManager* manager = m_recording->shortcutManager())
                manager->suppressRecordedKeyUp(candidate->keyCode, m_recording->now().addSecs(2));
            m_log.info(QStringLiteral("✅ Recorded shortcut keyCode=%1 modifiers=%2")
                           .arg(candidate->keyCode)
                           .arg(candidate->modifiers));
            accept(*candidate);
            return true;
        }
        // Without this, refusing Ctrl+V would be followed by recording Ctrl alone when it is let
        // go. A refused key without modifiers has no such release to wait for.
        if (event.modifierFlags & recordedModifierMask)
            m_ignoreModifierRelease = true;
        m_log.debug(QStringLiteral("⚠️ Shortcut rejected by validation"));
        return false;
    }
    case GlobalKeyEvent::Type::keyUp:
        return false;
    }
    return false;
}

// Decides between press and release by whether the key's own flag is still set. Ctrl down makes
// Ctrl pending; adding Shift leaves it pending, since two flags are active. Releasing Shift
// records nothing while Ctrl is held, and releasing Ctrl then records Ctrl.
bool GlobalShortcutRecorder::handleModifierChange(const GlobalKeyEvent& event)
{
    const quint64 active = event.modifierFlags & recordedModifierMask;
    m_log.debug(QStringLiteral("🧭 Modifier change keyCode=%1 active=%2 pending=%3 down=%4")
                    .arg(event.keyCode)
                    .arg(active)
                    .arg(m_pendingModifier ? m_pendingModifier->modifiers : 0)
                    .arg(shortcutRecorderOptionalFlag(event.isModifierDown)));
    // Stays in force until no modifier is held: after a refused Ctrl+Shift+V, both releases are
    // swallowed, and the second one clears the flag.
    if (m_ignoreModifierRelease) {
        // Letting go of a refused chord's modifiers records nothing.
        if (active == 0)
            m_ignoreModifierRelease = false;
        m_pendingModifier.reset();
        m_log.debug(QStringLiteral("⏭️ Ignoring modifier release capture after rejected shortcut attempt"));
        return false;
    }
    const std::optional<ModifierKeyInfo> info = modifierKeyInfo(event.keyCode);
    if (!info) {
        m_log.debug(QStringLiteral("⚠️ Modifier keyCode not recognized"));
        return false;
    }
    const GlobalShortcut alone{event.keyCode, info->symbol, info->flag};
    if (active & info->flag) {
        if (active == info->flag) {
            m_pendingModifier = alone;
            m_log.debug(QStringLiteral("⏳ Pending modifier keyCode=%1 flag=%2").arg(event.keyCode).arg(info->flag));
        }
        return false;
    }
    if (m_pendingModifier && m_pendingModifier->modifiers == info->flag) {
        if (!isShortcutAllowed(*m_pendingModifier))
            return false;
        // Copied because accept resets m_pendingModifier before it uses its argument; a reference
        // to the member's value would dangle.
        const GlobalShortcut pending = *m_pendingModifier;
        m_log.info(QStringLiteral("✅ Recorded modifier shortcut keyCode=%1 modifiers=%2")
                       .arg(pending.keyCode)
                       .arg(pending.modifiers));
        accept(pending);
        return true;
    }
    // Catches a last release with no matching pending press, such as that of a modifier already
    // held when recording began.
    if (active == 0) {
        if (!isShortcutAllowed(alone))
            return false;
        m_log.info(QStringLiteral("✅ Recorded modifier shortcut on release keyCode=%1 modifiers=%2")
                       .arg(alone.keyCode)
                       .arg(alone.modifiers));
        accept(alone);
        return true;
    }
    return false;
}

// The first matching rule supplies the refusal, which is also shown as a toast. Space is refused
// only bare, so Ctrl+Space passes this rule; arrows are refused with modifiers too; Shift is
// refused as the key itself, not as part of Shift+F5. The conflict test comes last and is skipped
// when the owner can't be read or there is no manager.
bool GlobalShortcutRecorder::isShortcutAllowed(const GlobalShortcut& candidate)
{
    const std::optional<ModifierKeyInfo> modifier = modifierKeyInfo(candidate.keyCode);
    std::optional<QString> refusal;
    if (candidate.keyCode == spaceKeyCode && candidate.modifiers == 0)
        refusal = tr("Space can't be used as a shortcut.");
    else if (modifier && modifier->flag == GlobalShortcut::shift)
        refusal = tr("Shift can't be used as a shortcut.");
    else if (std::find(std::begin(arrowKeyCodes), std::end(arrowKeyCodes), candidate.keyCode)
        != std::end(arrowKeyCodes))
        refusal = tr("Arrow keys can't be used as a shortcut.");
    else if (candidate.modifiers == 0 && !modifier && !isFunctionKey(candidate.keyCode)
        && candidate.display.size() == 1)
        refusal = tr("Single-key shortcuts require a modifier.");
    else if (const std::optional<GlobalShortcutOwner> owner = ownerFromString(m_owner)) {
        if (GlobalShortcutManager* manager = m_recording->shortcutManager())
            refusal = manager->validationMessage(candidate.keyCode, candidate.modifiers, *owner);
    }
    if (!refusal)
        return true;
    m_recording->toasts().show(ToastType::error, *refusal, 2.0);
    return false;
}

// Recording ends before the signal goes out, so a receiver finds the recorder idle and the
// keyboard released.
void GlobalShortcutRecorder::accept(const GlobalShortcut& shortcut)
{
    m_pendingModifier.reset();
    setIsRecording(false);
    emit recorded(toVariant(shortcut));
}

QStringList GlobalShortcutRecorder::keyCapTexts(const GlobalShortcut& shortcut)
{
    return shortcutKeyNames(shortcut);
}

std::optional<GlobalShortcutOwner> GlobalShortcutRecorder::ownerFromString(const QString& owner)
{
    if (const auto action = GlobalShortcutActionID::fromRawValue(owner))
        return GlobalShortcutOwner::action(*action);
    // Takes everything after the first colon. Text without a colon gives an empty section, hence a
    // null id and no owner.
    const QUuid id(owner.section(QLatin1Char(':'), 1));
    if (id.isNull())
        return std::nullopt;
    if (owner.startsWith(QLatin1String("mode:")))
        return GlobalShortcutOwner::transcriptionMode(id);
    if (owner.startsWith(QLatin1String("tool:")))
        return GlobalShortcutOwner::writingTool(id);
    return std::nullopt;
}

QVariant GlobalShortcutRecorder::toVariant(const std::optional<GlobalShortcut>& shortcut)
{
    // A nullptr variant reaches QML as null, whereas a default QVariant would arrive as undefined.
    if (!shortcut)
        return QVariant::fromValue(nullptr);
    return QVariantMap{{QStringLiteral("keyCode"), int(shortcut->keyCode)},
        {QStringLiteral("display"), shortcut->display}, {QStringLiteral("modifiers"), qint64(shortcut->modifiers)}};
}

std::optional<GlobalShortcut> GlobalShortcutRecorder::fromVariant(const QVariant& value)
{
    const QVariantMap map = value.toMap();
    // Null converts to an empty map, so toVariant's "no shortcut" comes back as nullopt. A missing
    // display or modifiers entry becomes an empty string or 0.
    if (map.isEmpty() || !map.contains(QStringLiteral("keyCode")))
        return std::nullopt;
    return GlobalShortcut{quint16(map.value(QStringLiteral("keyCode")).toUInt()),
        map.value(QStringLiteral("display")).toString(), quint64(map.value(QStringLiteral("modifiers")).toLongLong())};
}

} // namespace orvix
