#pragma once

#include "RawEnum.h"
#include "logging/AppLogger.h"
#include "providers/LocalTranscriptionModelId.h"

#include <QObject>
#include <QVariantList>

#include <QtQml/qqmlregistration.h>
#include <functional>
#include <optional>

namespace orvix {

class ApplicationUpdater;
class LaunchAtLogin;
class Settings;
class ToastManager;

// The stored colour-scheme preference; any other stored text follows the desktop, as "system" does.
class UserColorScheme {
public:
    enum Value { system, light, dark };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView label;
        QStringView symbol;
    };
    static constexpr Row table[] = {
        {system, u"system", u"System", u"macbook"},
        {light, u"light", u"Light", u"sun.max"},
        {dark, u"dark", u"Dark", u"moon"},
    };
    ORVIX_RAW_ENUM(UserColorScheme)
};

// The General page: the transcription language (stored as the chosen entry's id and whether it is
// Auto-detect), the recorder's visibility, the colour scheme, the taskbar entry, automatic export with the
// export folder's summary, and starting at login. The settings keys are the record, and the services that read
// them follow them; the language's choice and the login item are read afresh each time the page appears.
class GeneralSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    // {"id", "title"} per language, Auto-detect first: with speech recognised on this computer, the languages its
    // model recognises (and the chosen one, whatever it is).
    Q_PROPERTY(QVariantList languages READ languages NOTIFY selectedLanguageChanged)
    Q_PROPERTY(QString selectedLanguage READ selectedLanguage NOTIFY selectedLanguageChanged)
    // Says when the chosen language is not one the on-device model recognises; empty otherwise.
    Q_PROPERTY(QString languageNote READ languageNote NOTIFY selectedLanguageChanged)
    // The model the note offers to download for the chosen language (its identifier), and its button's title
    // with the download's size; empty when none is offered.
    Q_PROPERTY(QString offeredModel READ offeredModel NOTIFY selectedLanguageChanged)
    Q_PROPERTY(QString offerTitle READ offerTitle NOTIFY selectedLanguageChanged)
    // The languages the user speaks, which Auto-detect prefers ({"id", "title"} each, as stored), and the
    // languages still to add; shown with Auto-detect only.
    Q_PROPERTY(QVariantList spokenLanguages READ spokenLanguages NOTIFY spokenLanguagesChanged)
    Q_PROPERTY(QVariantList spokenLanguageChoices READ spokenLanguageChoices NOTIFY spokenLanguagesChanged)
    Q_PROPERTY(bool showsSpokenLanguages READ showsSpokenLanguages NOTIFY selectedLanguageChanged)
    // {"id", "title", "caption"} per visibility, and the one stored.
    Q_PROPERTY(QVariantList recorderVisibilities READ recorderVisibilities CONSTANT)
    Q_PROPERTY(QString recorderVisibility READ recorderVisibility NOTIFY settingsChanged)
    Q_PROPERTY(QString recorderVisibilityCaption READ recorderVisibilityCaption NOTIFY settingsChanged)
    // {"id", "title", "symbol"} per colour scheme, and the stored text.
    Q_PROPERTY(QVariantList colorSchemes READ colorSchemes CONSTANT)
    Q_PROPERTY(QString colorScheme READ colorScheme NOTIFY settingsChanged)
    Q_PROPERTY(bool showInTaskbar READ showInTaskbar NOTIFY settingsChanged)
    Q_PROPERTY(bool automaticExport READ automaticExport NOTIFY settingsChanged)
    Q_PROPERTY(QString locationSummary READ locationSummary NOTIFY settingsChanged)
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool isUpdaterPresent READ isUpdaterPresent CONSTANT)
public:
    struct Services {
        Settings& settings;
        LaunchAtLogin& launchAtLogin;
        ApplicationUpdater& updater;
        ToastManager& toasts;
        // The on-device model the user's default speech model runs on, none when speech leaves this computer.
        std::function<std::optional<LocalTranscriptionModelId>()> onDeviceModel
            = [] { return std::optional<LocalTranscriptionModelId>(); };
        // An installed model that recognises a language and stands in for the one chosen, if any.
        std::function<std::optional<LocalTranscriptionModelId>(const QString&)> languageStandIn
            = [](const QString&) { return std::optional<LocalTranscriptionModelId>(); };
        // Starts an on-device model's download (the installer's, which every download button shares).
        std::function<void(LocalTranscriptionModelId)> startDownload = [](LocalTranscriptionModelId) {};
    };

    explicit GeneralSettingsModel(Services services, QObject* parent = nullptr);

    // The page appears: the language's choice from the keys and the login item's registration, read again.
    Q_INVOKABLE void appear();

    QVariantList languages() const;
    QString selectedLanguage() const { return m_selectedLanguage; }
    QString languageNote() const;
    // Writes the entry's id and whether it is Auto-detect; nothing for an unknown id.
    Q_INVOKABLE void chooseLanguage(const QString& id);
    QString offeredModel() const;
    QString offerTitle() const;
    Q_INVOKABLE void downloadOfferedModel();

    QVariantList spokenLanguages() const;
    QVariantList spokenLanguageChoices() const;
    bool showsSpokenLanguages() const;
    // Adds a language of the table (not Auto-detect) at the end of the list, once; removes one.
    Q_INVOKABLE void addSpokenLanguage(const QString& id);
    Q_INVOKABLE void removeSpokenLanguage(const QString& id);

    // The entry the stored pair selects: Auto-detect when the switch is on, "auto" or an unknown code is stored;
    // English when nothing is stored.
    static QString languageSelection(const Settings& settings);

    QVariantList recorderVisibilities() const;
    QString recorderVisibility() const;
    QString recorderVisibilityCaption() const;
    Q_INVOKABLE void setRecorderVisibility(const QString& raw);

    QVariantList colorSchemes() const;
    QString colorScheme() const;
    Q_INVOKABLE void setColorScheme(const QString& raw);

    bool showInTaskbar() const;
    Q_INVOKABLE void setShowInTaskbar(bool show);
    bool automaticExport() const;
    Q_INVOKABLE void setAutomaticExport(bool enabled);
    QString locationSummary() const;
    static QString locationSummary(const Settings& settings);

    bool launchAtLogin() const { return m_launchAtLogin; }
    // Only a flip changes the login item; a failure says so and the switch shows the real registration.
    Q_INVOKABLE void setLaunchAtLogin(bool enabled);
    bool isUpdaterPresent() const;

signals:
    void selectedLanguageChanged();
    void spokenLanguagesChanged();
    void settingsChanged();
    void launchAtLoginChanged();

private:
    // The multilingual model the note offers: the chosen language is one the on-device model does not
    // recognise, and no installed model stands in.
    std::optional<LocalTranscriptionModelId> languageOffer() const;

    Services m_services;
    QString m_selectedLanguage;
    bool m_launchAtLogin = false;
    Logger m_log{QStringLiteral("Settings")};
};

} // namespace orvix
