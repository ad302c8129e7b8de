#pragma once

#include "dictation/DictationState.h"
#include "dictation/GlobalShortcut.h"
#include "tray/KeyNameTranslator.h"
#include "tray/MenuCheckMarkStyle.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <optional>

namespace orvix {

class Navigator;
class ApplicationUpdater;
class CheckForUpdatesViewModel;
class DictationCommands;
class InputDeviceSelection;
class MenuBarAudioDevicePicker;
class MenuBarTranscriptionModePicker;
class TranscriptionMode;
class TranscriptionModeSelection;
namespace store {
class ModelContext;
}
class MainWindowCoordinator;

// The key equivalent a menu item shows for a global shortcut: the key (a character, or a named key) and
// the modifiers held with it.
struct MenuKeyEquivalent {
    QString key; // "a", "Right Ctrl", "space", "return", "tab", "escape"
    Qt::Key qtKey; // the same key for Qt; Qt::Key_unknown for a lone modifier
    Qt::KeyboardModifiers modifiers;
    bool operator==(const MenuKeyEquivalent&) const = default;
    // Empty for a lone modifier key, which Qt menus cannot show as a shortcut.
    QKeySequence keySequence() const;
};
// None when the shortcut cannot be expressed (no shortcut, the fn key alone, a named key such as "F5").
std::optional<MenuKeyEquivalent> menuKeyEquivalent(const std::optional<GlobalShortcut>& shortcut);

// The size the tray draws a status image at: 18 high, width kept in proportion.
QSize menuBarImageSize(QSize imageSize);
// The tray image for a dictation state, by name: "menu-bar", "menu-bar-recording"…
QString menuBarImageName(DictationState state);
QIcon menuBarIcon(DictationState state);
// The tray image drawn at one size; up to this many pixels it is the small glyph (no ring around it).
constexpr int menuBarSmallGlyphLimit = 24;
QPixmap menuBarPixmap(DictationState state, int size);

// The mode submenu's label: the active mode's name and image, or "Mode" and "app.dashed" when no mode
// is active or the active one is a summarizer, which cannot start a transcription.
struct ModeSubmenuLabel {
    QString title;
    QString symbol;
    bool operator==(const ModeSubmenuLabel&) const = default;
};
ModeSubmenuLabel modeSubmenuLabel(const TranscriptionMode* activeMode);

// The tray item and its menu: start or stop a dictation, transcribe a file, bring the main window
// forward, open the settings, choose the microphone and the transcription mode, check for updates, quit.
class MenuBarController : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Navigator& navigator;
        MainWindowCoordinator& coordinator;
        ApplicationUpdater& updater;
        std::function<void()> quit;
        bool isDevelopmentBuild = false;
        // The toggle-recording shortcut, read each time the menu is built.
        std::function<std::optional<GlobalShortcut>()> toggleShortcut = {};
        // The microphones and the user's choice; none: the device submenu is shown disabled.
        InputDeviceSelection* inputDevices = nullptr;
        // Where the transcription modes are read from; none: the mode submenu is empty.
        store::ModelContext* modelContext = nullptr;
    };

    explicit MenuBarController(Dependencies dependencies, QObject* parent = nullptr);
    ~MenuBarController() override;

    // Installed by the dictation service; until then the record toggle is disabled.
    void setDictationCommands(DictationCommands* commands);
    // Installed by the dictation service; until then the modes are listed but cannot be chosen.
    void setTranscriptionModeSelection(TranscriptionModeSelection* selection);

    QMenu* menu() { return &m_menu; }
    // Draws the menu and its submenus, their items' symbols included, in `palette`; none: the application's
    // (the desktop's) again.
    void setPalette(const std::optional<QPalette>& palette);
    QSystemTrayIcon* trayIcon() { return &m_trayIcon; }
    void show();

    QAction* recordAction() const { return m_record; }
    QAction* transcribeFileAction() const { return m_transcribeFile; }
    QAction* showAction() const { return m_show; }
    QAction* settingsAction() const { return m_settings; }
    QMenu* deviceMenu() { return &m_deviceMenu; }
    QMenu* modeMenu() { return &m_modeMenu; }
    QAction* updatesAction() const { return m_updates; }
    QAction* quitAction() const { return m_quit; }

    static inline const QString successMessage = QStringLiteral("You're on the latest version");
    static inline const QString defaultMessage = QStringLiteral("Check for Updates...");
    static inline const QString noUpdaterMessage = QStringLiteral("Updates come from your package manager");
    static constexpr int messageDurationMs = 2000;

signals:
    // The tray's icon was activated (clicked) rather than its menu opened.
    void activated();

private:
    void refreshDictationEntry();
    void refreshKeyEquivalent();
    void toggleRecording();
    void showUpdateMessage(const QString& text);
    void refreshUpdatesEntry();
    void refreshModeEntry();

    Dependencies m_deps;
    QPointer<DictationCommands> m_dictation;
    CheckForUpdatesViewModel* m_checkForUpdates = nullptr;
    QSystemTrayIcon m_trayIcon;
    // Before the menu: its items' shortcuts are written in the words of the settings.
    KeyNameTranslator m_keyNames;
    // Before the pickers' menus, which draw with it.
    MenuCheckMarkStyle m_checkMarkStyle;
    QMenu m_menu;
    QMenu m_deviceMenu;
    QMenu m_modeMenu;
    MenuBarAudioDevicePicker* m_devicePicker = nullptr;
    MenuBarTranscriptionModePicker* m_modePicker = nullptr;
    QAction* m_record = nullptr;
    QAction* m_transcribeFile = nullptr;
    QAction* m_show = nullptr;
    QAction* m_settings = nullptr;
    QAction* m_updates = nullptr;
    QAction* m_quit = nullptr;
    QTimer m_messageTimer;
    bool m_showingMessage = false;
    bool m_awaitingUserCheck = false;
};

} // namespace orvix
