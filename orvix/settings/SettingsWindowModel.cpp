/*
 * Builds the models behind the settings pages from one set of services, and tracks which section
 * is selected. A section change goes through the typed selectSection, which signals only real
 * changes. A section requested while the screen is hidden waits in m_startSection until reset
 * consumes it. The documentation address is worked out once, at construction.
 */
#include "settings/SettingsWindowModel.h"

#include "UrlOpener.h"

#include <QVariantMap>

#include <utility>

namespace orvix {

// The feedback facts lambda copies the version, so it does not depend on the services parameter
// after construction.
SettingsWindowModel::SettingsWindowModel(Services services, QObject* parent)
    : QObject(parent)
    , m_recording({.input = services.input, .grabber = services.grabber, .toasts = services.toasts})
    , m_shortcuts(services.settings, services.desktopSupport, services.keyboardConsent, services.shortcutsConsent,
          services.focusedWindow)
    , m_general({.settings = services.settings,
          .launchAtLogin = services.launchAtLogin,
          .updater = services.updater,
          .toasts = services.toasts,
          .onDeviceModel = services.onDeviceModel,
          .languageStandIn = services.languageStandIn,
          .startDownload = services.startDownload})
    , m_feedback({.settings = services.settings,
          .service = services.feedback,
          .facts = [version = services.appVersion] { return FeedbackFacts::current(version); }})
    , m_exporting({.settings = services.settings, .urlOpener = services.urlOpener, .toasts = services.toasts})
    , m_audio(services.settings, services.inputDevices)
    , m_appVersion(services.appVersion)
    , m_documentationUrl(documentationUrl(services.documentationHost))
    , m_urlOpener(services.urlOpener)
{
}

QUrl SettingsWindowModel::documentationUrl(const QString& host)
{
    const QUrl base(host.trimmed(), QUrl::StrictMode);
    // A host given without a scheme parses as a path with an empty host and is refused here. The
    // empty URL returned makes openDocumentation do nothing.
    if (host.trimmed().isEmpty() || !base.isValid() || base.host().isEmpty()
        || (base.scheme() != QLatin1String("https") && base.scheme() != QLatin1String("http")))
        return {};
    QUrl page = base;
    QString path = base.path();
    // Trailing slashes go first to avoid a double one: "/help/" becomes
    // "/help/docs/troubleshooting/common-issues".
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    page.setPath(path + QStringLiteral("/docs/troubleshooting/common-issues"));
    return page;
}

void SettingsWindowModel::openDocumentation()
{
    if (m_documentationUrl.isValid())
        m_urlOpener.openUrl(m_documentationUrl);
}

QVariantList SettingsWindowModel::sections() const
{
    QVariantList rows;
    // The id is the raw value, which the string form of selectSection accepts back; it ignores
    // unknown ones.
    for (SettingsSection section : SettingsSection::allCases())
        rows.append(QVariantMap{{QStringLiteral("id"), section.rawValue()}, {QStringLiteral("title"), section.title()},
            {QStringLiteral("icon"), section.icon(false)}, {QStringLiteral("selectedIcon"), section.icon(true)}});
    return rows;
}

void SettingsWindowModel::selectSection(const QString& rawSection)
{
    if (const std::optional<SettingsSection> section = SettingsSection::fromRawValue(rawSection))
        selectSection(*section);
}

// More lenient than a raw value lookup: " audio & mic " finds audioMic.
std::optional<SettingsSection> SettingsWindowModel::sectionNamed(const QString& name)
{
    const QString wanted = name.trimmed();
    for (SettingsSection section : SettingsSection::allCases()) {
        if (section.rawValue().compare(wanted, Qt::CaseInsensitive) == 0)
            return section;
    }
    return std::nullopt;
}

void SettingsWindowModel::reset()
{
    // The exchange empties m_startSection, so a requested section serves one reset and the next
    // falls back to general.
    selectSection(std::exchange(m_startSection, std::nullopt).value_or(SettingsSection::general));
}

void SettingsWindowModel::openSection(SettingsSection section, bool screenShown)
{
    if (screenShown)
        selectSection(section);
    else
        m_startSection = section;
}

void SettingsWindowModel::selectSection(SettingsSection section)
{
    if (section == m_selected)
        return;
    m_selected = section;
    emit selectedSectionChanged();
}

} // namespace orvix
