#pragma once

#include "StorageContainment.h"

#include "Error.h"
#include "RawEnum.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace orvix {

// A failed file-system operation, with the system's description.
class FileSystemError : public Error {
public:
    FileSystemError(QString path, QString description) : path(std::move(path)), description(std::move(description)) { }
    QString path;
    QString description;
    QString errorDescription() const override { return description; }
};

class RecordingStemKind {
public:
    enum Value { microphone, system };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {{microphone, u"mic"}, {system, u"system"}};
    ORVIX_RAW_ENUM(RecordingStemKind)
};

// Where the separate microphone and system-audio tracks of a recording lie:
// "<base>.stems/mic.wav" and "<base>.stems/system.wav" beside the recording,
// or in the older layout "<base>.mic.wav" and "<base>.system.wav", where base
// is the recording's file name without its last extension.
namespace RecordingStemFiles {

QString directoryPath(const QString& recordingPath);
QString path(const QString& recordingPath, RecordingStemKind kind);
QHash<RecordingStemKind, QString> paths(const QString& recordingPath);
QString legacyPath(const QString& recordingPath, RecordingStemKind kind);
QHash<RecordingStemKind, QString> legacyPaths(const QString& recordingPath);

// The stem of that kind if an item exists there, else the legacy stem if one
// exists, else nothing.
std::optional<QString> existingPath(const QString& recordingPath, RecordingStemKind kind);

// Whether a location names a stem file (inside a ".stems" folder, or a legacy
// "<base>.mic.wav"/"<base>.system.wav"). Looks at the location only.
bool isStemPath(const QString& path);

// One sidecar item on disk and how many stems removing it removes.
struct SidecarItem {
    QString path;
    int stemCount = 0;
};
// The sidecars that exist now: the stems folder (a plain file there counts 1,
// a folder counts the stems inside it) and each legacy stem.
QList<SidecarItem> existingSidecars(const QString& recordingPath);

// Removes a file, folder tree or symbolic link (never what a link points to).
// Throws FileSystemError.
void removeItem(const QString& path);

// Removes every sidecar and returns how many stems went. Throws the first
// removal's FileSystemError; legacy files are not touched once the stems
// folder failed.
int removeSidecars(const QString& recordingPath);

} // namespace RecordingStemFiles

} // namespace orvix
