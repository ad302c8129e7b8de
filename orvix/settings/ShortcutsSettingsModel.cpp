/*
 * Turns the shortcut settings into rows a QML page can show and writes the page's edits back. One
 * static table ties each action to its settings key and texts, and the constructor's observers,
 * the rows and the setter all walk it. A setter only writes the key and emits nothing itself; the
 * observer on that key raises the change signal, and QML then reads the property again. The
 * desktop support map is put together anew on each read from a fixed base and the consent objects
 * that still exist.
 */
#include "settings/ShortcutsSettingsModel.h"

#include "settings/GlobalShortcutRecorder.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "tray/KeySymbols.h"

#include <QVariantMap>

#include <utility>

namespace orvix {

namespace {

// Joins an action to the key that stores its shortcut. The key is held by reference, so it must
// live as long as the static table does.
struct ShortcutsPageRow {
    GlobalShortcutActionID action;
    const SettingsKey<std::optional<GlobalShortcut>>& key;
    const char* title;
    const char* description;
};

// The order here is the order on the page. The texts are only marked for translation;
// keyboardRows() translates them with tr(), so the context named in each mark must stay this
// class's name or the lookup misses.
const QList<ShortcutsPageRow>& shortcutsPageRows()
{
    static const QList<ShortcutsPageRow> rows{
        {GlobalShortcutActionID::toggleRecording, SettingsKeys::toggleRecordingShortcut,
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Start or stop recording"),
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Press once to start recording. Press again to stop.")},
        {GlobalShortcutActionID::holdToRecord, SettingsKeys::holdToRecordShortcut,
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Hold to record"),
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Hold the key to record, then release to stop.")},
        {GlobalShortcutActionID::cancelDictation, SettingsKeys::cancelDictationShortcut,
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Cancel recording"),
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Stop the current recording without saving it.")},
        {GlobalShortcutActionID::pasteLastTranscription, SettingsKeys::pasteLastTranscriptionShortcut,
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Paste last transcription"),
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Insert the most recent transcription at the cursor.")},
        {GlobalShortcutActionID::goToLatestTranscript, SettingsKeys::goToLatestTranscriptShortcut,
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Show last transcription"),
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Open the app and show your most recent transcription.")},
        {GlobalShortcutActionID::showWritingToolsMenu, SettingsKeys::showWritingToolsMenuShortcut,
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Show Writing Tools"),
            QT_TRANSLATE_NOOP("ShortcutsSettingsModel", "Open writing tools near the cursor.")},
    };
    return rows;
}

} // namespace

ShortcutsSettingsModel::ShortcutsSettingsModel(Settings& settings, DesktopSupport desktopSupport,
    KeyboardConsent* keyboardConsent, ShortcutsConsent* shortcutsConsent, FocusedWindowSource* focusedWindow,
    QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_desktopSupport(std::move(desktopSupport))
    , m_keyboardConsent(keyboardConsent)
    , m_shortcutsConsent(shortcutsConsent)
    , m_focusedWindow(focusedWindow)
{
    // Each source is optional. All three feed the same signal because the page reads the support
    // map as a whole.
    if (focusedWindow)
        connect(
            focusedWindow, &FocusedWindowSource::stateChanged, this, &ShortcutsSettingsModel::desktopSupportChanged);
    if (keyboardConsent)
        connect(keyboardConsent, &KeyboardConsent::stateChanged, this, &ShortcutsSettingsModel::desktopSupportChanged);
    if (shortcutsConsent)
        connect(
            shortcutsConsent, &ShortcutsConsent::stateChanged, this, &ShortcutsSettingsModel::desktopSupportChanged);
    // Any one key changing announces the whole list, since QML sees the rows as a single property.
    for (const ShortcutsPageRow& row : shortcutsPageRows())
        settings.observe(row.key, this, [this](const auto&, const auto&) { emit keyboardRowsChanged(); });
    settings.observe(SettingsKeys::mouseRecordingButtonNumber, this,
        [this](const auto&, const auto&) { emit mouseButtonNumberChanged(); });
}

QVariantMap ShortcutsSettingsModel::desktopSupport() const
{
    // Works on a copy, so a state layered on in one read never lingers in the next. The sources
    // sit in QPointers: once one is destroyed its step is skipped and the base's line stands.
    DesktopSupport support = m_desktopSupport;
    if (m_keyboardConsent)
        support = support.withKeyboardConsent(m_keyboardConsent->state(), m_keyboardConsent->canAskAgain());
    if (m_shortcutsConsent)
        support = support.withShortcutsConsent(m_shortcutsConsent->state(), m_shortcutsConsent->bindings(),
            m_shortcutsConsent->canAskAgain(), m_shortcutsConsent->canChange(), [this](DictationShortcutRole role) {
                // Supplies the text of the shortcut stored in the settings for a role, empty when
                // none is set. Toggle reads the toggle key; any other role reads the hold key.
                const std::optional<GlobalShortcut> shortcut
                    = m_settings.value(role == DictationShortcutRole::toggle ? SettingsKeys::toggleRecordingShortcut
                                                                             : SettingsKeys::holdToRecordShortcut);
                return shortcut ? displayString(*shortcut) : QString();
            });
    if (m_focusedWindow)
        support = support.withFocusedWindow(m_focusedWindow->state());
    return support.toVariantMap();
}

// An unknown facility name, or one whose consent object is absent, does nothing.
void ShortcutsSettingsModel::askAgain(const QString& facility)
{
    if (facility == QLatin1String("paste") && m_keyboardConsent)
        m_keyboardConsent->askAgain();
    else if (facility == QLatin1String("shortcut") && m_shortcutsConsent)
        m_shortcutsConsent->askAgain();
}

void ShortcutsSettingsModel::changeShortcut()
{
    if (m_shortcutsConsent)
        m_shortcutsConsent->change();
}

const QList<GlobalShortcutActionID>& ShortcutsSettingsModel::pageActions()
{
    // Built once from the table, so the list of actions can't drift from the rows shown.
    static const QList<GlobalShortcutActionID> actions = [] {
        QList<GlobalShortcutActionID> list;
        for (const ShortcutsPageRow& row : shortcutsPageRows())
            list.append(row.action);
        return list;
    }();
    return actions;
}

QVariantList ShortcutsSettingsModel::keyboardRows() const
{
    // Made afresh on each call, so the rows carry the shortcuts stored now and the texts of the
    // translation installed now.
    QVariantList rows;
    for (const ShortcutsPageRow& row : shortcutsPageRows())
        rows.append(QVariantMap{{QStringLiteral("action"), row.action.rawValue()},
            {QStringLiteral("title"), tr(row.title)}, {QStringLiteral("description"), tr(row.description)},
            {QStringLiteral("shortcut"), GlobalShortcutRecorder::toVariant(m_settings.value(row.key))}});
    return rows;
}

QVariant ShortcutsSettingsModel::mouseButtonNumber() const
{
    const std::optional<qint64> number = m_settings.value(SettingsKeys::mouseRecordingButtonNumber);
    // A variant holding nullptr reaches QML as null; an empty QVariant would arrive as undefined
    // instead.
    return number ? QVariant(int(*number)) : QVariant::fromValue(nullptr);
}

// Finds the row by the action's raw value, the same text keyboardRows() gives out as "action". An
// action that is not on the page matches no row and nothing is written.
void ShortcutsSettingsModel::setShortcut(const QString& action, const QVariant& shortcut)
{
    for (const ShortcutsPageRow& row : shortcutsPageRows()) {
        if (row.action.rawValue() == action)
            m_settings.setValue(row.key, GlobalShortcutRecorder::fromVariant(shortcut));
    }
}

// Stores 3 for 3, while 1, null or a text that is no number leaves the optional empty. The empty
// optional is still written, so unusable input clears the earlier button rather than keeping it.
void ShortcutsSettingsModel::setMouseButtonNumber(const QVariant& number)
{
    bool ok = false;
    // Must run before ok is tested: toInt() reports through it whether the conversion worked.
    const int value = number.toInt(&ok);
    // Only an extra button is ever a shortcut.
    std::optional<qint64> stored;
    if (!number.isNull() && ok && value >= 2)
        stored = value;
    m_settings.setValue(SettingsKeys::mouseRecordingButtonNumber, stored);
}

} // namespace orvix
