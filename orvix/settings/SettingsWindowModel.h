#pragma once

#include "settings/AudioMicSettingsModel.h"
#include "settings/ExportSettingsModel.h"
#include "settings/FeedbackSheetModel.h"
#include "settings/GeneralSettingsModel.h"
#include "settings/SettingsSection.h"
#include "settings/ShortcutRecording.h"
#include "settings/ShortcutsSettingsModel.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace orvix {

// The settings screen's shell: the sections of its sidebar, the one selected (view state, never stored; General
// whenever the screen is made afresh) and the page it shows.
class SettingsWindowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    // One row per section ("id", "title", "icon", "selectedIcon"), in sidebar order.
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    Q_PROPERTY(QString selectedSection READ selectedSectionRaw NOTIFY selectedSectionChanged)
    // The QML file of the selected section's page, relative to the settings screen's.
    Q_PROPERTY(QString selectedPage READ selectedPage NOTIFY selectedSectionChanged)
    // What every shortcut recorder control is handed.
    Q_PROPERTY(orvix::ShortcutRecording* recording READ recording CONSTANT)
    Q_PROPERTY(orvix::ShortcutsSettingsModel* shortcuts READ shortcuts CONSTANT)
    Q_PROPERTY(orvix::GeneralSettingsModel* general READ general CONSTANT)
    Q_PROPERTY(orvix::FeedbackSheetModel* feedback READ feedback CONSTANT)
    Q_PROPERTY(orvix::ExportSettingsModel* exporting READ exporting CONSTANT)
    Q_PROPERTY(orvix::AudioMicSettingsModel* audio READ audio CONSTANT)
    // The footer's version line: the build's version, "Unknown" without one.
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    // The troubleshooting page of the documentation site; empty (the link hidden) when the build names no site.
    Q_PROPERTY(QUrl documentationUrl READ documentationUrl CONSTANT)
public:
    struct Services {
        Settings& settings;
        GlobalInputEvents& input;
        KeyboardGrabber& grabber;
        ToastManager& toasts;
        LaunchAtLogin& launchAtLogin;
        ApplicationUpdater& updater;
        TelegramFeedbackService& feedback;
        UrlOpener& urlOpener;
        InputDeviceSelection& inputDevices;
        QString appVersion;
        QString documentationHost;
        // What the running session allows, told on the Shortcuts page.
        DesktopSupport desktopSupport = DesktopSupport::describe({});
        // The desktop's consent to the paste keys, which the paste line follows; none where it asks for none.
        KeyboardConsent* keyboardConsent = nullptr;
        // The desktop's consent to the dictation shortcut it runs for us, which the shortcut line follows.
        ShortcutsConsent* shortcutsConsent = nullptr;
        // Who names the focused window on Wayland, which the applications line follows.
        FocusedWindowSource* focusedWindow = nullptr;
        // What the General page's language picker says of the on-device models (GeneralSettingsModel::Services).
        std::function<std::optional<LocalTranscriptionModelId>()> onDeviceModel
            = [] { return std::optional<LocalTranscriptionModelId>(); };
        std::function<std::optional<LocalTranscriptionModelId>(const QString&)> languageStandIn
            = [](const QString&) { return std::optional<LocalTranscriptionModelId>(); };
        std::function<void(LocalTranscriptionModelId)> startDownload = [](LocalTranscriptionModelId) {};
    };

    explicit SettingsWindowModel(Services services, QObject* parent = nullptr);

    ShortcutRecording* recording() { return &m_recording; }
    ShortcutsSettingsModel* shortcuts() { return &m_shortcuts; }
    GeneralSettingsModel* general() { return &m_general; }
    FeedbackSheetModel* feedback() { return &m_feedback; }
    ExportSettingsModel* exporting() { return &m_exporting; }
    AudioMicSettingsModel* audio() { return &m_audio; }
    QString appVersion() const { return m_appVersion.isEmpty() ? QStringLiteral("Unknown") : m_appVersion; }
    QUrl documentationUrl() const { return m_documentationUrl; }
    static QUrl documentationUrl(const QString& host);
    // Hands the documentation page to the desktop's browser.
    Q_INVOKABLE void openDocumentation();

    QVariantList sections() const;
    SettingsSection selectedSection() const { return m_selected; }
    QString selectedSectionRaw() const { return m_selected.rawValue(); }
    QString selectedPage() const { return m_selected.page(); }

    // Selects a section by its title; an unknown title or the section already selected changes nothing.
    Q_INVOKABLE void selectSection(const QString& rawSection);
    void selectSection(SettingsSection section);
    // The section a link names by its title, in any case ("advanced", "Audio & Mic"); none for another text.
    static std::optional<SettingsSection> sectionNamed(const QString& name);
    // Where a fresh screen starts: the section a link asked for while the screen was not on, else the first.
    Q_INVOKABLE void reset();
    // A link asks for a section: selected at once when the screen is on, else where the screen starts.
    void openSection(SettingsSection section, bool screenShown);

signals:
    void selectedSectionChanged();

private:
    SettingsSection m_selected = SettingsSection::general;
    std::optional<SettingsSection> m_startSection;
    ShortcutRecording m_recording;
    ShortcutsSettingsModel m_shortcuts;
    GeneralSettingsModel m_general;
    FeedbackSheetModel m_feedback;
    ExportSettingsModel m_exporting;
    AudioMicSettingsModel m_audio;
    QString m_appVersion;
    QUrl m_documentationUrl;
    UrlOpener& m_urlOpener;
};

} // namespace orvix
