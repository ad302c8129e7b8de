/*
 * Drives the export settings: folder, file layout, output format and an export on demand. The
 * layout switches are written to Settings at once and come back as changed() through the
 * observers, while the output format is only staged in m_format until save() writes it. The
 * preview combines the staged format with the stored switches, so it shows a format before it is
 * saved. Choosing or opening a folder and exporting need the file manager, and do nothing until
 * setFileManager() has supplied one.
 */
#include "settings/ExportSettingsModel.h"

#include "UrlOpener.h"
#include "files/TranscriptionFileManager.h"
#include "notifications/ToastManager.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"

#include <QFileInfo>
#include <QUrl>
#include <QVariantMap>

namespace orvix {

ExportSettingsModel::ExportSettingsModel(Services services, QObject* parent) : QObject(parent), m_services(services)
{
    Settings& settings = services.settings;
    // The output format's key is not observed: the page shows the staged format, which a change of
    // the stored one does not replace until open() runs.
    const auto notify = [this](const auto&, const auto&) { emit changed(); };
    settings.observe(SettingsKeys::transcriptionStorageFolderPath, this, notify);
    settings.observe(SettingsKeys::transcriptionStorageFolderBookmark, this, notify);
    settings.observe(SettingsKeys::transcriptionSplitFiles, this, notify);
    settings.observe(SettingsKeys::transcriptionGroupByMode, this, notify);
    settings.observe(SettingsKeys::transcriptionAddModeTag, this, notify);
    open();
}

void ExportSettingsModel::setFileManager(TranscriptionFileManager* files)
{
    m_files = files;
}

// Throws away a staged format that was not saved. Stored text other than "plaintext" counts as
// markdown.
void ExportSettingsModel::open()
{
    m_format = m_services.settings.value(SettingsKeys::transcriptionOutputFormat) == QLatin1String("plaintext")
        ? TranscriptionOutputFormat::plaintext
        : TranscriptionOutputFormat::markdown;
    emit changed();
}

QString ExportSettingsModel::destinationText() const
{
    const Settings& settings = m_services.settings;
    const std::optional<QString> path = settings.value(SettingsKeys::transcriptionStorageFolderPath);
    if (!path)
        return tr("No folder selected. Orvix will use its default export folder in the application data folder.");
    // A path alone is not enough: without a bookmark the text names the default location, even
    // though a path is stored.
    if (settings.value(SettingsKeys::transcriptionStorageFolderBookmark))
        return *path;
    return tr("Default location (application data folder)");
}

QString ExportSettingsModel::previewText() const
{
    return previewText(m_format, groupByMode(), splitFiles());
}

QString ExportSettingsModel::previewText(TranscriptionOutputFormat format, bool groupByMode, bool splitFiles)
{
    QString text;
    // Two spaces per level, so a file at depth 2 is indented by four.
    for (const PreviewEntry& entry : previewEntries(format, groupByMode, splitFiles))
        text += QString(2 * entry.depth, u' ') + (entry.isFolder ? QStringLiteral("📁 ") : QStringLiteral("📄 "))
            + entry.name + u'\n';
    return text;
}

QVariantList ExportSettingsModel::previewEntries() const
{
    QVariantList rows;
    // The sheet draws these with the application's symbols: a desktop without an emoji font shows the text's
    // folder and document emoji as empty boxes.
    for (const PreviewEntry& entry : previewEntries(m_format, groupByMode(), splitFiles()))
        rows.append(QVariantMap{{QStringLiteral("depth"), entry.depth},
            {QStringLiteral("symbol"), entry.isFolder ? QStringLiteral("folder") : QStringLiteral("doc")},
            {QStringLiteral("name"), entry.name}});
    return rows;
}

// The one source for both previews, so text and rows can't differ. With both switches on it gives
// "My Transcripts/" at depth 0, "Dictation/" at 1 and two files at 2; with both off, the root and
// one file at depth 1.
QList<ExportSettingsModel::PreviewEntry> ExportSettingsModel::previewEntries(
    TranscriptionOutputFormat format, bool groupByMode, bool splitFiles)
{
    QList<PreviewEntry> entries{{0, true, QStringLiteral("My Transcripts/")}};
    if (groupByMode)
        entries.append({1, true, QStringLiteral("Dictation/")});
    const int depth = groupByMode ? 2 : 1;
    const QString extension = format.fileExtension();
    // The sample names end in the dot, and the extension is appended as it comes.
    const auto file = [&](const QString& name) { entries.append({depth, false, name + extension}); };
    if (splitFiles) {
        file(QStringLiteral("2025-09-15_143022_Dictation_original."));
        file(QStringLiteral("2025-09-15_143022_Dictation_enhanced."));
    } else {
        file(QStringLiteral("2025-09-15_143022_Dictation."));
    }
    return entries;
}

bool ExportSettingsModel::splitFiles() const
{
    return m_services.settings.value(SettingsKeys::transcriptionSplitFiles);
}

void ExportSettingsModel::setSplitFiles(bool on)
{
    // No signal here; the observer from the constructor emits changed(), as for the other
    // switches.
    m_services.settings.setValue(SettingsKeys::transcriptionSplitFiles, on);
}

bool ExportSettingsModel::groupByMode() const
{
    return m_services.settings.value(SettingsKeys::transcriptionGroupByMode);
}

void ExportSettingsModel::setGroupByMode(bool on)
{
    m_services.settings.setValue(SettingsKeys::transcriptionGroupByMode, on);
}

bool ExportSettingsModel::addModeTag() const
{
    return m_services.settings.value(SettingsKeys::transcriptionAddModeTag);
}

void ExportSettingsModel::setAddModeTag(bool on)
{
    m_services.settings.setValue(SettingsKeys::transcriptionAddModeTag, on);
}

QVariantList ExportSettingsModel::formats() const
{
    QVariantList rows;
    for (TranscriptionOutputFormat format : TranscriptionOutputFormat::allCases())
        rows.append(
            QVariantMap{{QStringLiteral("id"), format.rawValue()}, {QStringLiteral("title"), format.displayName()}});
    return rows;
}

void ExportSettingsModel::stageOutputFormat(const QString& raw)
{
    // Unknown text and the format already staged are ignored, so changed() is emitted only for a
    // real change.
    if (const auto format = TranscriptionOutputFormat::fromRawValue(raw); format && *format != m_format) {
        m_format = *format;
        emit changed();
    }
}

void ExportSettingsModel::chooseFolder()
{
    if (!m_files)
        return;
    Settings& settings = m_services.settings;
    // Both values are read before the picker runs, because the rollback below has to put back what
    // was there before the choice.
    const std::optional<QString> oldPath = settings.value(SettingsKeys::transcriptionStorageFolderPath);
    const std::optional<QByteArray> oldBookmark = settings.value(SettingsKeys::transcriptionStorageFolderBookmark);
    const std::optional<QString> chosen = m_files->selectStorageFolder();
    if (!chosen)
        return;
    const QFileInfo folder(*chosen);
    // An accepted folder needs no more work here; the settings stay as they are after the picker.
    if (folder.isDir() && folder.isWritable())
        return;
    // Files would fail to be written there one by one: the folder in use stays.
    m_log.error(QStringLiteral("Chosen storage folder is not writable"));
    // Access to the refused folder is given up first; then bookmark and path go back together,
    // since destinationText() reads them as a pair. Empty old values restore the state of no
    // folder chosen.
    m_files->stopAccessingStorageFolder();
    settings.setValue(SettingsKeys::transcriptionStorageFolderBookmark, oldBookmark);
    settings.setValue(SettingsKeys::transcriptionStorageFolderPath, oldPath);
    // Resolves the previous folder again from the restored settings; with no earlier path there is
    // none to resolve.
    if (oldPath)
        m_files->resolveStorageFolderURL();
    m_services.toasts.show(ToastType::error, tr("Orvix can't write to this folder."), 3.0);
}

void ExportSettingsModel::openFolder()
{
    if (!m_files)
        return;
    const std::optional<QString> folder = m_files->resolveStorageFolderURL();
    if (!folder)
        return;
    m_services.urlOpener.openUrl(QUrl::fromLocalFile(*folder));
    // Ends the access that resolving the folder began, once the URL has been handed over.
    m_files->stopAccessingStorageFolder();
}

void ExportSettingsModel::save()
{
    // The only place where the staged format reaches Settings.
    m_services.settings.setValue(SettingsKeys::transcriptionOutputFormat, m_format.rawValue());
}

void ExportSettingsModel::runExportNow()
{
    // A second request during a run is dropped, not queued.
    if (m_isRunningExportNow || !m_files)
        return;
    m_isRunningExportNow = true;
    emit isRunningExportNowChanged();
    // The lambda captures nothing on purpose: it is a temporary that is gone after the first
    // suspension, and captures would go with it, while parameters are copied into the coroutine's
    // own frame. Both are guarded pointers because either object may be destroyed during the
    // export.
    [](QPointer<ExportSettingsModel> self, QPointer<TranscriptionFileManager> files) -> QCoro::Task<> {
        if (files)
            co_await files->syncAllTranscriptionFiles();
        // The model may have been destroyed during the await; touching its members would then be
        // invalid.
        if (!self)
            co_return;
        // Cleared before the signals, so a handler of exportFinished can start another run.
        self->m_isRunningExportNow = false;
        emit self->isRunningExportNowChanged();
        emit self->exportFinished();
    }(this, m_files);
}

} // namespace orvix
