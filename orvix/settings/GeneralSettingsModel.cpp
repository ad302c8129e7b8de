/*
 * Presents the general preferences to the page as properties and writes the user's choices back to
 * the settings. Most getters read the store directly, and observers set up in the constructor turn
 * key changes into the signals that refresh the bindings. The language choice and the login item
 * are cached instead: appear() reloads both, and their setters keep them current. Language rows,
 * the note and the download offer are all worked out from the cached choice and the speech models
 * available at that moment, so they share one change signal.
 */
#include "settings/GeneralSettingsModel.h"

#include "ApplicationUpdater.h"
#include "LaunchAtLogin.h"
#include "local/LocalSpeechModelManager.h"
#include "notifications/ToastManager.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "transcripts/TranscriptionLanguage.h"

#include <QVariantMap>

namespace orvix {

namespace {

QString generalVisibilityCaption(MiniRecorderVisibility visibility)
{
    switch (visibility) {
    case MiniRecorderVisibility::alwaysShow:
        return QStringLiteral("Always Shown");
    case MiniRecorderVisibility::showWhileRecording:
        return QStringLiteral("Shown While Recording");
    case MiniRecorderVisibility::alwaysHide:
        return QStringLiteral("Always Hidden");
    }
    return {};
}

} // namespace

GeneralSettingsModel::GeneralSettingsModel(Services services, QObject* parent) : QObject(parent), m_services(services)
{
    Settings& settings = services.settings;
    // One handler serves the six keys whose properties share settingsChanged. Setters for these
    // keys therefore only write the store and emit nothing themselves.
    const auto changed = [this](const auto&, const auto&) { emit settingsChanged(); };
    settings.observe(SettingsKeys::miniRecorderVisibility, this, changed);
    settings.observe(SettingsKeys::userColorSchemeMacOS, this, changed);
    settings.observe(SettingsKeys::hideDockIconMacOS, this, changed);
    settings.observe(SettingsKeys::transcriptionStorageEnabled, this, changed);
    settings.observe(SettingsKeys::transcriptionStorageFolderPath, this, changed);
    settings.observe(SettingsKeys::transcriptionStorageFolderBookmark, this, changed);
    settings.observe(
        SettingsKeys::spokenLanguages, this, [this](const auto&, const auto&) { emit spokenLanguagesChanged(); });
    // A new default speech model recognises other languages.
    settings.observe(SettingsKeys::defaultSTTModelConfig, this,
        [this](const auto&, const auto&) { emit selectedLanguageChanged(); });
    // Fills the cached language and login state at once, so the properties hold real values before
    // the page is first shown.
    appear();
}

void GeneralSettingsModel::appear()
{
    // The installed models may have changed since: the list and the note are read again.
    m_selectedLanguage = languageSelection(m_services.settings);
    // Emitted even when the choice is the same, because the rows, note and offer depend on the
    // models too.
    emit selectedLanguageChanged();
    const bool registered = m_services.launchAtLogin.isEnabled();
    if (registered != m_launchAtLogin) {
        m_launchAtLogin = registered;
        emit launchAtLoginChanged();
    }
}

QVariantList GeneralSettingsModel::languages() const
{
    const std::optional<LocalTranscriptionModelId> model = m_services.onDeviceModel();
    QVariantList rows;
    for (const TranscriptionLanguage& language : TranscriptionLanguage::supportedLanguages()) {
        if (model && !model->recognises(language.id) && language.id != m_selectedLanguage
            && !m_services.languageStandIn(language.id))
            continue;
        rows.append(QVariantMap{
            {QStringLiteral("id"), language.id}, {QStringLiteral("title"), language.formattedDisplayName()}});
    }
    return rows;
}

QString GeneralSettingsModel::languageNote() const
{
    const std::optional<LocalTranscriptionModelId> model = m_services.onDeviceModel();
    if (!model || model->recognises(m_selectedLanguage))
        return {};
    const std::optional<TranscriptionLanguage> language = TranscriptionLanguage::language(m_selectedLanguage);
    const QString name = language ? language->displayName : m_selectedLanguage;
    // A model with exactly one supported language is described as English only, so a
    // single-language model for another language would need its own wording here.
    const QString recognised = model->supportedLanguages().size() == 1
        ? tr("%1 recognises English only").arg(model->shortName())
        : tr("%1 does not recognise %2").arg(model->shortName(), name);
    if (const std::optional<LocalTranscriptionModelId> standIn = m_services.languageStandIn(m_selectedLanguage))
        return tr("%1; %2 is transcribed with %3, which is installed.").arg(recognised, name, standIn->shortName());
    const LocalTranscriptionModelId download = LocalTranscriptionModelId::multilingualDefault;
    // The first call fills %1 to %3 in one pass, so a percent sign inside a name is not taken for
    // a placeholder; the second puts the size into %4.
    return tr("%1; %2 needs %3, a %4 MB download.")
        .arg(recognised, name, download.shortName())
        .arg(LocalSpeechModelManager::expectedDownloadSizeMegabytes(download));
}

// The identifier, the button title and the download all go through this one test, so they cannot
// follow different conditions. It is worked out anew on each call and nothing is cached.
std::optional<LocalTranscriptionModelId> GeneralSettingsModel::languageOffer() const
{
    const std::optional<LocalTranscriptionModelId> model = m_services.onDeviceModel();
    if (!model || model->recognises(m_selectedLanguage) || m_services.languageStandIn(m_selectedLanguage))
        return std::nullopt;
    return LocalTranscriptionModelId(LocalTranscriptionModelId::multilingualDefault);
}

QString GeneralSettingsModel::offeredModel() const
{
    const std::optional<LocalTranscriptionModelId> offer = languageOffer();
    return offer ? offer->rawValue() : QString();
}

QString GeneralSettingsModel::offerTitle() const
{
    const std::optional<LocalTranscriptionModelId> offer = languageOffer();
    return offer ? tr("Download %1").arg(offer->shortName()) : QString();
}

void GeneralSettingsModel::downloadOfferedModel()
{
    if (const std::optional<LocalTranscriptionModelId> offer = languageOffer())
        m_services.startDownload(*offer);
}

QVariantList GeneralSettingsModel::spokenLanguages() const
{
    QVariantList rows;
    for (const QString& id : m_services.settings.value(SettingsKeys::spokenLanguages)) {
        const std::optional<TranscriptionLanguage> language = TranscriptionLanguage::language(id);
        // A stored id that the table does not know is shown as its own title, so the user can
        // still see and remove it.
        rows.append(QVariantMap{
            {QStringLiteral("id"), id}, {QStringLiteral("title"), language ? language->formattedDisplayName() : id}});
    }
    return rows;
}

QVariantList GeneralSettingsModel::spokenLanguageChoices() const
{
    const QStringList chosen = m_services.settings.value(SettingsKeys::spokenLanguages);
    QVariantList rows;
    for (const TranscriptionLanguage& language : TranscriptionLanguage::supportedLanguages()) {
        // Auto-detect is not a spoken language, and those already chosen are left out so that none
        // can be picked twice.
        if (language.id == TranscriptionLanguage::autoDetect().id || chosen.contains(language.id))
            continue;
        rows.append(QVariantMap{
            {QStringLiteral("id"), language.id}, {QStringLiteral("title"), language.formattedDisplayName()}});
    }
    return rows;
}

bool GeneralSettingsModel::showsSpokenLanguages() const
{
    return m_selectedLanguage == TranscriptionLanguage::autoDetect().id;
}

void GeneralSettingsModel::addSpokenLanguage(const QString& id)
{
    const std::optional<TranscriptionLanguage> language = TranscriptionLanguage::language(id);
    QStringList chosen = m_services.settings.value(SettingsKeys::spokenLanguages);
    if (!language || language->id == TranscriptionLanguage::autoDetect().id || chosen.contains(id))
        return;
    chosen.append(id);
    // No signal is emitted here: the observer on this key announces the change.
    m_services.settings.setValue(SettingsKeys::spokenLanguages, chosen);
}

void GeneralSettingsModel::removeSpokenLanguage(const QString& id)
{
    QStringList chosen = m_services.settings.value(SettingsKeys::spokenLanguages);
    // Writes only if something was removed; an id that is not in the list leaves the store
    // untouched.
    if (chosen.removeAll(id) > 0)
        m_services.settings.setValue(SettingsKeys::spokenLanguages, chosen);
}

QString GeneralSettingsModel::languageSelection(const Settings& settings)
{
    const QString autoDetect = TranscriptionLanguage::autoDetect().id;
    // The switch wins over the stored code: with it on, a stored "de" still selects Auto-detect.
    if (settings.value(SettingsKeys::autoDetectLanguage))
        return autoDetect;
    const std::optional<QString> stored = settings.value(SettingsKeys::transcriptionLanguage);
    if (stored == autoDetect)
        return autoDetect;
    // With the switch off, a stored "de" gives "de" and an absent value gives "en". A code the
    // table lacks falls through to Auto-detect.
    const std::optional<TranscriptionLanguage> found
        = TranscriptionLanguage::language(stored.value_or(QStringLiteral("en")));
    return found ? found->id : autoDetect;
}

void GeneralSettingsModel::chooseLanguage(const QString& id)
{
    const std::optional<TranscriptionLanguage> language = TranscriptionLanguage::language(id);
    if (!language || language->id == m_selectedLanguage)
        return;
    // No observer updates this cached value from the language keys, so it has to be set here for
    // the rows and note to follow the choice.
    m_selectedLanguage = language->id;
    m_services.settings.setValue(SettingsKeys::transcriptionLanguage, std::optional(language->id));
    // Both keys must be written together. If the switch stayed on after choosing "de",
    // languageSelection() would return Auto-detect the next time the page appears.
    m_services.settings.setValue(
        SettingsKeys::autoDetectLanguage, language->id == TranscriptionLanguage::autoDetect().id);
    m_log.info(QStringLiteral("Transcription language changed to: %1").arg(language->displayName));
    emit selectedLanguageChanged();
}

QVariantList GeneralSettingsModel::recorderVisibilities() const
{
    QVariantList rows;
    for (MiniRecorderVisibility visibility : MiniRecorderVisibility::allCases())
        rows.append(QVariantMap{{QStringLiteral("id"), visibility.rawValue()},
            {QStringLiteral("title"), visibility.row().displayName.toString()},
            {QStringLiteral("caption"), generalVisibilityCaption(visibility)}});
    return rows;
}

QString GeneralSettingsModel::recorderVisibility() const
{
    return m_services.settings.value(SettingsKeys::miniRecorderVisibility).rawValue();
}

QString GeneralSettingsModel::recorderVisibilityCaption() const
{
    return generalVisibilityCaption(m_services.settings.value(SettingsKeys::miniRecorderVisibility));
}

void GeneralSettingsModel::setRecorderVisibility(const QString& raw)
{
    // Text that matches no visibility is ignored and the stored value stays.
    if (const auto visibility = MiniRecorderVisibility::fromRawValue(raw))
        m_services.settings.setValue(SettingsKeys::miniRecorderVisibility, *visibility);
}

QVariantList GeneralSettingsModel::colorSchemes() const
{
    QVariantList rows;
    for (UserColorScheme scheme : UserColorScheme::allCases())
        rows.append(QVariantMap{{QStringLiteral("id"), scheme.rawValue()},
            {QStringLiteral("title"), scheme.row().label.toString()},
            {QStringLiteral("symbol"), scheme.row().symbol.toString()}});
    return rows;
}

QString GeneralSettingsModel::colorScheme() const
{
    // Returns the stored text as it is, unchecked, so it may match none of the rows;
    // setColorScheme() itself writes only known values.
    return m_services.settings.value(SettingsKeys::userColorSchemeMacOS);
}

void GeneralSettingsModel::setColorScheme(const QString& raw)
{
    if (UserColorScheme::fromRawValue(raw))
        m_services.settings.setValue(SettingsKeys::userColorSchemeMacOS, raw);
}

bool GeneralSettingsModel::showInTaskbar() const
{
    // The key says "hide" and the property says "show", so the value is inverted here and again in
    // the setter. A stored true reads as false.
    return !m_services.settings.value(SettingsKeys::hideDockIconMacOS);
}

void GeneralSettingsModel::setShowInTaskbar(bool show)
{
    m_services.settings.setValue(SettingsKeys::hideDockIconMacOS, !show);
}

bool GeneralSettingsModel::automaticExport() const
{
    return m_services.settings.value(SettingsKeys::transcriptionStorageEnabled);
}

void GeneralSettingsModel::setAutomaticExport(bool enabled)
{
    m_services.settings.setValue(SettingsKeys::transcriptionStorageEnabled, enabled);
}

QString GeneralSettingsModel::locationSummary() const
{
    return locationSummary(m_services.settings);
}

// Static, so the summary can be made from settings alone without a model. The path is shown only
// when a bookmark is stored with it; a path on its own is described as the default location, and
// no path as no selection.
QString GeneralSettingsModel::locationSummary(const Settings& settings)
{
    const std::optional<QString> path = settings.value(SettingsKeys::transcriptionStorageFolderPath);
    if (!path)
        return QStringLiteral("No folder selected");
    if (settings.value(SettingsKeys::transcriptionStorageFolderBookmark))
        return *path;
    return QStringLiteral("Default location (application data folder)");
}

void GeneralSettingsModel::setLaunchAtLogin(bool enabled)
{
    // Asks the login item itself rather than the cached flag, which may be out of date if the
    // registration was changed elsewhere since the page appeared.
    const bool registered = m_services.launchAtLogin.isEnabled();
    if (enabled != registered && !m_services.launchAtLogin.setEnabled(enabled)) {
        m_log.error(QStringLiteral("Couldn't change the login item"));
        m_services.toasts.show(ToastType::error, tr("Couldn't change the login item."), 2.0);
    }
    // Read back after the attempt instead of assuming that the request took effect, so the cached
    // flag holds what is registered even after a failure.
    const bool now = m_services.launchAtLogin.isEnabled();
    if (now != m_launchAtLogin) {
        m_launchAtLogin = now;
        emit launchAtLoginChanged();
    }
}

bool GeneralSettingsModel::isUpdaterPresent() const
{
    return m_services.updater.isPresent();
}

} // namespace orvix
