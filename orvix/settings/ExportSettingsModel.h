#pragma once

#include "RawEnum.h"
#include "logging/AppLogger.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvix {

class Settings;
class ToastManager;
class TranscriptionFileManager;
class UrlOpener;

// The file type of transcript files.
class TranscriptionOutputFormat {
public:
    enum Value { markdown, plaintext };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
        QStringView fileExtension;
    };
    static constexpr Row table[] = {
        {markdown, u"markdown", u"Markdown (.md)", u"md"},
        {plaintext, u"plaintext", u"Plain Text (.txt)", u"txt"},
    };
    ORVIX_RAW_ENUM(TranscriptionOutputFormat)
    QString displayName() const { return row().displayName.toString(); }
    QString fileExtension() const { return row().fileExtension.toString(); }
};

// The export settings sheet: where transcript files go, how they are organised (written at once) and their file
// type (staged until Save), with an example of the resulting folder, and an export of every transcript on demand.
class ExportSettingsModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the application")
    Q_PROPERTY(QString destinationText READ destinationText NOTIFY changed)
    Q_PROPERTY(QString previewText READ previewText NOTIFY changed)
    // The same example as rows the sheet draws with symbols: {"depth", "symbol", "name"} per line.
    Q_PROPERTY(QVariantList previewEntries READ previewEntries NOTIFY changed)
    Q_PROPERTY(bool splitFiles READ splitFiles NOTIFY changed)
    Q_PROPERTY(bool groupByMode READ groupByMode NOTIFY changed)
    Q_PROPERTY(bool addModeTag READ addModeTag NOTIFY changed)
    // {"id", "title"} per file type, and the one staged.
    Q_PROPERTY(QVariantList formats READ formats CONSTANT)
    Q_PROPERTY(QString outputFormat READ outputFormat NOTIFY changed)
    Q_PROPERTY(bool isRunningExportNow READ isRunningExportNow NOTIFY isRunningExportNowChanged)
public:
    // One line of the example folder: a folder or a file, `depth` levels in.
    struct PreviewEntry {
        int depth = 0;
        bool isFolder = false;
        QString name;
    };

    struct Services {
        Settings& settings;
        UrlOpener& urlOpener;
        ToastManager& toasts;
    };

    explicit ExportSettingsModel(Services services, QObject* parent = nullptr);
    // Made after the screens' assembly; the folder and export buttons do nothing until it is set.
    void setFileManager(TranscriptionFileManager* files);

    // The sheet is shown: the stored file type staged afresh.
    Q_INVOKABLE void open();

    QString destinationText() const;
    QString previewText() const;
    static QString previewText(TranscriptionOutputFormat format, bool groupByMode, bool splitFiles);
    QVariantList previewEntries() const;
    static QList<PreviewEntry> previewEntries(TranscriptionOutputFormat format, bool groupByMode, bool splitFiles);
    bool splitFiles() const;
    Q_INVOKABLE void setSplitFiles(bool on);
    bool groupByMode() const;
    Q_INVOKABLE void setGroupByMode(bool on);
    bool addModeTag() const;
    Q_INVOKABLE void setAddModeTag(bool on);
    QVariantList formats() const;
    QString outputFormat() const { return m_format.rawValue(); }
    Q_INVOKABLE void stageOutputFormat(const QString& raw);

    // Asks for a folder; one Orvix cannot write to is refused and the old folder kept.
    Q_INVOKABLE void chooseFolder();
    // Shows the folder files go to in the file manager.
    Q_INVOKABLE void openFolder();
    // Stores the staged file type.
    Q_INVOKABLE void save();
    Q_INVOKABLE void runExportNow();
    bool isRunningExportNow() const { return m_isRunningExportNow; }

signals:
    void changed();
    void isRunningExportNowChanged();
    void exportFinished();

private:
    Services m_services;
    QPointer<TranscriptionFileManager> m_files;
    TranscriptionOutputFormat m_format = TranscriptionOutputFormat::markdown;
    bool m_isRunningExportNow = false;
    Logger m_log{QStringLiteral("Settings")};
};

} // namespace orvix
