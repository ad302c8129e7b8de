/*
 * Draws the tray icon for the dictation state and runs the menu behind it. Free functions turn a
 * state, a mode or a shortcut into an icon, a label or a key, and the controller's refresh methods
 * apply them, each recomputing one entry from the current state. The constructor builds the menu
 * and wires the signals, while the dictation commands and the mode selection come later through
 * setters and may be null. Opening the menu rereads the shortcut, the devices and the modes. The
 * updates entry alternates between its standing label and a short-lived message, with
 * m_showingMessage deciding which one holds.
 */
#include "tray/MenuBarController.h"

#include "ApplicationUpdater.h"
#include "modes/TranscriptionMode.h"
#include "settings/SettingsKeys.h"
#include "shell/DictationCommands.h"
#include "shell/LogCategories.h"
#include "tray/KeySymbols.h"
#include "tray/MenuBarAudioDevicePicker.h"
#include "tray/MenuBarTranscriptionModePicker.h"
#include "tray/MenuSymbols.h"
#include "tray/UpdateAvailabilityManager.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/Navigator.h"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace orvix {

QSize menuBarImageSize(QSize imageSize)
{
    constexpr double height = 18;
    // The width is raised to at least 1 so that an image without width does not divide by zero.
    const double ratio = double(imageSize.height()) / std::max(imageSize.width(), 1);
    // A missing image has no height; it is drawn as an empty square rather than an infinitely wide one.
    if (ratio <= 0)
        return QSize(int(height), int(height));
    return QSize(int(std::lround(height / ratio)), int(height));
}

QString menuBarImageName(DictationState state)
{
    switch (state) {
    case DictationState::recording:
        return QStringLiteral("menu-bar-recording");
    case DictationState::transcribing:
        return QStringLiteral("menu-bar-transcribing");
    case DictationState::postProcessing:
        return QStringLiteral("menu-bar-processing");
    default:
        return QStringLiteral("menu-bar");
    }
}

// Chosen by image name rather than by state, so states that share the default image also share its
// grey fill. A renamed image must be renamed here as well, or its state falls back to grey.
QColor menuBarFill(DictationState state)
{
    const QString name = menuBarImageName(state);
    if (name == u"menu-bar-recording")
        return QColor(0xe0, 0x3e, 0x3e);
    if (name == u"menu-bar-transcribing")
        return QColor(0x2f, 0x7d, 0xe1);
    if (name == u"menu-bar-processing")
        return QColor(0x8a, 0x4f, 0xd8);
    return QColor(0x55, 0x5b, 0x66);
}

QPixmap menuBarPixmap(DictationState state, int size)
{
    // The tray image is drawn in its own colours, its fill telling the dictation state, with a microphone on it:
    // a capsule in its cradle on a stand. A panel's 16 to 24 pixels leave no room for the round frame of the
    // larger sizes (a ring around a capsule read as a "!" badge there): the small sizes fill a rounded square
    // and draw the microphone with strokes thick enough to survive at that scale.
    const QColor light(0xf4, 0xf4, 0xf6);
    const double s = size;
    const bool small = size <= menuBarSmallGlyphLimit;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    double scale = 1.0;
    if (small) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(menuBarFill(state));
        painter.drawRoundedRect(QRectF(0, 0, s, s), s * 0.22, s * 0.22);
    } else {
        // Half of the pen's width falls outside the ellipse. At size 100 the ellipse starts at 9.4
        // and the pen reaches 4.5 further out, to 4.9, so the ring is not cut off at the pixmap's
        // edge.
        painter.setPen(QPen(light, s * 0.09));
        painter.setBrush(menuBarFill(state));
        painter.drawEllipse(QRectF(s * 0.094, s * 0.094, s * 0.812, s * 0.812));
        scale = 0.78; // the microphone within the ring
    }
    // Moves the origin to the centre, scales, and moves it back, so the microphone shrinks towards
    // the middle instead of the top left corner. At size 64 with scale 0.78, x = 0 lands on 32 -
    // 32 * 0.78 = 7.04. At scale 1 the three calls cancel out.
    painter.translate(s / 2, s / 2);
    painter.scale(scale, scale);
    painter.translate(-s / 2, -s / 2);
    // The floor matters at the smallest size: 16 * 0.09 is 1.44, raised to 1.5, while 22 already
    // gives 1.98.
    const double stroke = std::max(1.5, s * 0.09);
    const double capsuleWidth = s * 0.26;
    const double capsuleTop = s * 0.12;
    const double capsuleHeight = s * 0.42;
    painter.setPen(Qt::NoPen);
    painter.setBrush(light);
    painter.drawRoundedRect(
        QRectF((s - capsuleWidth) / 2, capsuleTop, capsuleWidth, capsuleHeight), capsuleWidth / 2, capsuleWidth / 2);
    QPen pen(light, stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Wide enough to leave a gap either side of the capsule at every size.
    const double cradleHalf = s * 0.30;
    // At size 100 the capsule spans 12 to 54, the cradle's arms start at its middle, 33, and the
    // cradle's lowest point is 64.
    const double cradleTop = capsuleTop + capsuleHeight * 0.5;
    const double cradleBottom = capsuleTop + capsuleHeight + s * 0.10;
    // drawArc takes the whole ellipse's rectangle and draws a part of it, so the rectangle is
    // extended upwards until its centre lies on cradleTop: at size 100 it runs from 2 to 64.
    // Angles are in sixteenths of a degree, counter-clockwise from three o'clock, so starting at
    // 180 and sweeping 180 draws the lower half, left to right.
    painter.drawArc(QRectF(s / 2 - cradleHalf, cradleTop - (cradleBottom - cradleTop), cradleHalf * 2,
                        (cradleBottom - cradleTop) * 2),
        180 * 16, 180 * 16);
    const double baseY = s * 0.86;
    painter.drawLine(QPointF(s / 2, cradleBottom), QPointF(s / 2, baseY));
    painter.drawLine(QPointF(s / 2 - s * 0.16, baseY), QPointF(s / 2 + s * 0.16, baseY));
    // Painting ends before the pixmap is handed out, so no painter is still active on it when it
    // is returned.
    painter.end();
    return pixmap;
}

QIcon menuBarIcon(DictationState state)
{
    // Each size drawn as itself, so a panel never scales the large drawing down to its 22 pixels.
    QIcon icon;
    // 16 to 24 come out as the small glyph and 32 to 64 with the ring; moving
    // menuBarSmallGlyphLimit shifts that border.
    for (const int size : {16, 20, 22, 24, 32, 48, 64})
        icon.addPixmap(menuBarPixmap(state, size));
    return icon;
}

ModeSubmenuLabel modeSubmenuLabel(const TranscriptionMode* activeMode)
{
    if (!activeMode || activeMode->kind() == TranscriptionModeKind::summarizer)
        return {QStringLiteral("Mode"), QStringLiteral("app.dashed")};
    return {activeMode->name(), activeMode->icon().value_or(QStringLiteral("app.dashed"))};
}

QKeySequence MenuKeyEquivalent::keySequence() const
{
    if (qtKey == Qt::Key_unknown)
        return {};
    return QKeySequence(QKeyCombination(modifiers, qtKey));
}

std::optional<MenuKeyEquivalent> menuKeyEquivalent(const std::optional<GlobalShortcut>& shortcut)
{
    if (!shortcut)
        return std::nullopt;
    // The key counts as pressed alone when the recorded modifiers are exactly its own flag; with a
    // further modifier held the comparison fails.
    const std::optional<ModifierKeyInfo> modifierKey = modifierKeyInfo(shortcut->keyCode);
    // A modifier key pressed alone: its symbol, without modifiers.
    const bool loneModifier = modifierKey && shortcut->modifiers == modifierKey->flag;
    const Qt::KeyboardModifiers modifiers = loneModifier ? Qt::KeyboardModifiers() : qtModifiers(shortcut->modifiers);
    // The function key is left out of this branch, so on its own it goes on to the lookups by
    // display text below, and yields nothing if none of them matches.
    if (loneModifier && modifierKey->flag != GlobalShortcut::function)
        return MenuKeyEquivalent{displayString(*shortcut), Qt::Key_unknown, {}};
    // The lookup works on the recorded display text, not on the key code. The return symbol is
    // stored with a variation selector after it, which makes it two UTF-16 units long, so the
    // one-character branch could not catch it and it needs its entry here.
    const QString& display = shortcut->display;
    // Named keys: the names recorded shortcuts carry ("space", "esc") as well as the symbols.
    static const QHash<QString, std::pair<QString, Qt::Key>> named{
        {QStringLiteral("Space"), {QStringLiteral("space"), Qt::Key_Space}},
        {QStringLiteral("space"), {QStringLiteral("space"), Qt::Key_Space}},
        {QStringLiteral("↩") + QChar(0xFE0E), {QStringLiteral("return"), Qt::Key_Return}},
        {QStringLiteral("⇥"), {QStringLiteral("tab"), Qt::Key_Tab}},
        {QStringLiteral("⎋"), {QStringLiteral("escape"), Qt::Key_Escape}},
        {QStringLiteral("esc"), {QStringLiteral("escape"), Qt::Key_Escape}},
    };
    // Named keys go first: "⇥" and "⎋" are single characters too, but mean the Tab and Escape keys.
    if (auto it = named.constFind(display); it != named.constEnd())
        return MenuKeyEquivalent{it->first, it->second, modifiers};
    // Qt's letter keys have the codes of the capitals, so "a" gives the key text "a" but
    // Qt::Key_A. Longer names that are not in the table, such as "F5", end up with no equivalent.
    if (display.size() == 1)
        return MenuKeyEquivalent{display.toLower(), Qt::Key(display.toUpper().at(0).unicode()), modifiers};
    return std::nullopt;
}

MenuBarController::MenuBarController(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_checkForUpdates(new CheckForUpdatesViewModel(m_deps.updater, this))
{
    // Created without text: refreshDictationEntry, called at the end of the constructor, sets its
    // label, symbol and enabled state.
    m_record = m_menu.addAction(QString(), this, [this] {
        uiLog().info(QStringLiteral("🖱️ Recording toggle button clicked"));
        toggleRecording();
    });
    m_transcribeFile = m_menu.addAction(tr("Transcribe File"), this, [this] {
        uiLog().info(QStringLiteral("🖱️ Transcribe File button clicked"));
        m_deps.coordinator.showMainWindow(MainWindowShowSource::menuBar);
        m_deps.navigator.requestFileTranscription();
    });
    setSymbol(m_transcribeFile, QStringLiteral("waveform.badge.plus"));
    m_show = m_menu.addAction(QStringLiteral("Show Orvix"), this, [this] {
        uiLog().info(QStringLiteral("🖱️ Show Orvix button clicked"));
        m_deps.coordinator.showMainWindow(MainWindowShowSource::menuBar);
    });
    setSymbol(m_show, QStringLiteral("macwindow"));
    m_show->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    m_settings = m_menu.addAction(tr("Settings"), this, [this] {
        uiLog().info(QStringLiteral("🖱️ Settings button clicked"));
        m_deps.coordinator.showMainWindow(MainWindowShowSource::menuBar);
        m_deps.navigator.open(NavigationItem::settings);
    });
    setSymbol(m_settings, QStringLiteral("gearshape"));
    m_settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_menu.addSeparator();
    // The pickers' titles for assistive technology; the submenus show the device and the mode in use.
    m_deviceMenu.setAccessibleName(QStringLiteral("Device"));
    m_modeMenu.setAccessibleName(QStringLiteral("Mode"));
    // The choice in use marked by a check mark, as the desktop's own pickers mark it.
    m_deviceMenu.setStyle(&m_checkMarkStyle);
    m_modeMenu.setStyle(&m_checkMarkStyle);
    m_menu.addMenu(&m_deviceMenu);
    // Without a selection m_devicePicker stays null, which the aboutToShow handler checks for, and
    // the submenu gets the label for no devices at all: "System Default" with "mic".
    if (m_deps.inputDevices) {
        m_devicePicker = new MenuBarAudioDevicePicker(*m_deps.inputDevices, m_deviceMenu, this);
    } else {
        const auto label = MenuBarAudioDevicePicker::submenuLabel({}, std::nullopt);
        m_deviceMenu.setTitle(label.title);
        setSymbol(m_deviceMenu.menuAction(), label.symbol);
        m_deviceMenu.menuAction()->setEnabled(false);
    }
    m_menu.addMenu(&m_modeMenu);
    m_modePicker = new MenuBarTranscriptionModePicker(m_deps.modelContext, m_modeMenu, this);
    // The picker has already emitted changed once inside its own constructor, before this
    // connection exists; the call to refreshModeEntry at the end makes up for it.
    connect(m_modePicker, &MenuBarTranscriptionModePicker::changed, this, &MenuBarController::refreshModeEntry);
    m_menu.addSeparator();
    m_updates = m_menu.addAction(defaultMessage, this, [this] {
        uiLog().info(QStringLiteral("🖱️ Check for Updates button clicked"));
        // Set before the check starts, so that a result reported during the call is already
        // recognised as the user's.
        m_awaitingUserCheck = true;
        m_checkForUpdates->checkForUpdates();
    });
    m_quit = m_menu.addAction(
        m_deps.isDevelopmentBuild ? QStringLiteral("Quit Orvix (Dev)") : QStringLiteral("Quit Orvix"), this, [this] {
            uiLog().info(QStringLiteral("🖱️ Quit button clicked"));
            m_deps.quit();
        });
    m_quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    // The result of a check the user started is what the updater reports, shown for two seconds.
    connect(&m_deps.updater, &ApplicationUpdater::foundNoUpdate, this, [this] {
        // Reading and clearing the flag in one step lets one click produce one message. Results
        // that arrive with the flag unset, from a check the user did not start here, leave the
        // menu unchanged.
        if (std::exchange(m_awaitingUserCheck, false)) {
            uiLog().info(QStringLiteral("✅ App is on latest version"));
            showUpdateMessage(successMessage);
        }
    });
    connect(&m_deps.updater, &ApplicationUpdater::foundValidUpdate, this, [this](const QString& version) {
        if (std::exchange(m_awaitingUserCheck, false))
            showUpdateMessage(tr("Version %1 is available").arg(version));
    });
    connect(
        &m_deps.updater, &ApplicationUpdater::finishedUpdateCycle, this, [this](const QString&, const QString& error) {
            // The error is tested first, so a cycle ending without one does not consume the flag.
            // If a found or not-found signal has already used it, a later error in the same cycle
            // shows nothing.
            if (!error.isEmpty() && std::exchange(m_awaitingUserCheck, false))
                showUpdateMessage(tr("Update check failed"));
        });
    connect(m_checkForUpdates, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, this,
        &MenuBarController::refreshUpdatesEntry);
    m_messageTimer.setSingleShot(true);
    connect(&m_messageTimer, &QTimer::timeout, this, [this] {
        m_showingMessage = false;
        refreshUpdatesEntry();
    });

    // The shortcut comes from a plain function with no change signal, so it is read again on each
    // opening. The modes are redrawn before the menu appears, whereas the device refresh is only
    // started here and its result may arrive while the menu is open.
    connect(&m_menu, &QMenu::aboutToShow, this, [this] {
        refreshKeyEquivalent();
        if (m_devicePicker)
            m_devicePicker->refresh();
        m_modePicker->reload();
    });

    m_trayIcon.setContextMenu(&m_menu);
    m_trayIcon.setToolTip(QStringLiteral("Orvix"));
    connect(&m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit activated();
    });
    refreshDictationEntry();
    refreshUpdatesEntry();
    refreshKeyEquivalent();
    refreshModeEntry();
}

// An empty toggleShortcut function must not be called, since std::function would throw. No
// shortcut, a lone modifier and a key that cannot be expressed all end in an empty sequence, which
// also removes the one shown before.
void MenuBarController::refreshKeyEquivalent()
{
    const auto equivalent = menuKeyEquivalent(m_deps.toggleShortcut ? m_deps.toggleShortcut() : std::nullopt);
    m_record->setShortcut(equivalent ? equivalent->keySequence() : QKeySequence());
}

// Members are destroyed in reverse order of declaration, so the menus go before the tray icon.
// Hiding it here takes the icon out of the tray while its context menu still exists.
MenuBarController::~MenuBarController()
{
    m_trayIcon.hide();
}

void MenuBarController::setPalette(const std::optional<QPalette>& palette)
{
    // Each menu is a window of its own: a submenu does not take its parent's palette. An empty palette resolves
    // no role, which hands a menu back to the application's.
    for (QMenu* menu : {&m_menu, &m_deviceMenu, &m_modeMenu})
        menu->setPalette(palette.value_or(QPalette()));
}

void MenuBarController::show()
{
    m_trayIcon.show();
}

// Accepts null, which disables the record entry again. The old object is disconnected first;
// otherwise its state changes would go on triggering refreshes after it has been replaced.
void MenuBarController::setDictationCommands(DictationCommands* commands)
{
    if (m_dictation)
        m_dictation->disconnect(this);
    m_dictation = commands;
    if (commands)
        connect(commands, &DictationCommands::stateChanged, this, &MenuBarController::refreshDictationEntry);
    refreshDictationEntry();
}

void MenuBarController::setTranscriptionModeSelection(TranscriptionModeSelection* selection)
{
    // The picker rebuilds and emits changed, which updates the submenu's title through
    // refreshModeEntry, so no refresh is needed here.
    m_modePicker->setModeSelection(selection);
}

void MenuBarController::refreshModeEntry()
{
    // The temporary shared pointer lives until the end of this statement, and the label holds its
    // own strings, so nothing here depends on the mode afterwards.
    const ModeSubmenuLabel label = modeSubmenuLabel(m_modePicker->activeMode().get());
    m_modeMenu.setTitle(label.title);
    setSymbol(m_modeMenu.menuAction(), label.symbol);
}

void MenuBarController::refreshDictationEntry()
{
    // Without commands the entry reads as idle: "Start Recording", disabled, with the default tray
    // image.
    const DictationState state = m_dictation ? m_dictation->state() : DictationState(DictationState::idle);
    switch (state) {
    case DictationState::idle:
        m_record->setText(QStringLiteral("Start Recording"));
        setSymbol(m_record, QStringLiteral("record.circle"));
        break;
    case DictationState::recording:
        m_record->setText(QStringLiteral("Stop Recording"));
        setSymbol(m_record, QStringLiteral("stop.circle"));
        break;
    default:
        m_record->setText(QStringLiteral("Start/Stop Recording"));
        setSymbol(m_record, QStringLiteral("record.circle"));
        break;
    }
    // Enabled depends on the commands being installed, not on the state: while transcribing or
    // post-processing the entry can still be clicked, and toggleRecording then logs an error and
    // starts or stops nothing.
    m_record->setEnabled(m_dictation != nullptr);
    m_trayIcon.setIcon(menuBarIcon(state));
}

void MenuBarController::toggleRecording()
{
    if (!m_dictation)
        return;
    // The state is read at the click, not taken from the entry's text, so the action matches what
    // the dictation is doing now.
    const DictationState state = m_dictation->state();
    switch (state) {
    case DictationState::idle:
        uiLog().info(QStringLiteral("🔴 Starting recording via menu button"));
        m_dictation->startDictation(DictationInitiator::app);
        break;
    case DictationState::recording:
        uiLog().info(QStringLiteral("⏹️ Stopping recording via menu button"));
        m_dictation->stopDictation(DictationInitiator::app);
        break;
    default:
        uiLog().error(QStringLiteral("⚠️ Cannot toggle recording in current state: ") + state.rawValue());
        break;
    }
}

// Holds the entry until the timer fires. A second message within the two seconds replaces the text
// and restarts the timer, so it gets its full time too.
void MenuBarController::showUpdateMessage(const QString& text)
{
    m_showingMessage = true;
    m_updates->setText(text);
    m_updates->setEnabled(false);
    m_messageTimer.start(messageDurationMs);
}

void MenuBarController::refreshUpdatesEntry()
{
    // A message on show takes precedence over everything below. A change of canCheckForUpdates
    // that arrives meanwhile is not lost: the timer clears the flag and calls this again, and the
    // current values are read then.
    if (m_showingMessage)
        return;
    if (!m_checkForUpdates->isUpdaterPresent()) {
        m_updates->setText(noUpdaterMessage);
        m_updates->setEnabled(false);
        return;
    }
    m_updates->setText(defaultMessage);
    m_updates->setEnabled(m_checkForUpdates->canCheckForUpdates());
}

} // namespace orvix
