/*
 * Puts a layer over another set of file dialogs: a question that names no folder gets one filled
 * in, and the folder of its answer is stored for the next question of that purpose. All three
 * questions take the same path through startFolder(), the wrapped dialogs and, once the awaited
 * answer is there, remember(). The last folders are kept only in the user defaults, read afresh
 * each time.
 */
#include "StartFolderFileDialogs.h"

#include "settings/defaults/UserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvix {

StartFolderFileDialogs::Folders StartFolderFileDialogs::Folders::standard()
{
    return {.home = QDir::homePath(), .documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)};
}

// Both references are used by the questions, the defaults again after the awaited answer, so they
// and this object must outlive any question still open.
StartFolderFileDialogs::StartFolderFileDialogs(FileDialogs& dialogs, UserDefaults& defaults, Folders folders)
    : m_dialogs(dialogs)
    , m_defaults(defaults)
    , m_folders(std::move(folders))
{
}

QString StartFolderFileDialogs::folderKey(Purpose purpose)
{
    switch (purpose) {
    case Purpose::general:
        return QStringLiteral("fileDialogLastFolder.general");
    case Purpose::openFiles:
        return QStringLiteral("fileDialogLastFolder.openFiles");
    case Purpose::exportFile:
        return QStringLiteral("fileDialogLastFolder.exportFile");
    case Purpose::storageFolder:
        return QStringLiteral("fileDialogLastFolder.storageFolder");
    case Purpose::modelFolder:
        return QStringLiteral("fileDialogLastFolder.modelFolder");
    }
    // Reached only by a value outside the enumerators, which then shares the general key.
    return QStringLiteral("fileDialogLastFolder.general");
}

QString StartFolderFileDialogs::startFolder(Purpose purpose) const
{
    // A stored folder that has gone is passed over, not erased, so it counts again once it is
    // back.
    if (const std::optional<QString> last = m_defaults.string(folderKey(purpose));
        last && QDir::isAbsolutePath(*last) && QFileInfo(*last).isDir())
        return *last;
    if (purpose == Purpose::exportFile && !m_folders.documents.isEmpty() && QFileInfo(m_folders.documents).isDir())
        return m_folders.documents;
    return m_folders.home;
}

void StartFolderFileDialogs::remember(Purpose purpose, const QString& folder)
{
    // An empty or relative folder leaves the stored one as it was. Cleaning turns "/a/b/../c/"
    // into "/a/c".
    if (!folder.isEmpty() && QDir::isAbsolutePath(folder))
        m_defaults.setObject(folderKey(purpose), QDir::cleanPath(folder));
}

QCoro::Task<std::optional<QString>> StartFolderFileDialogs::saveFile(SaveFileRequest request)
{
    // Copied out first, since the request is moved away before the answer comes.
    const Purpose purpose = request.purpose;
    if (request.folder.isEmpty())
        request.folder = startFolder(purpose);
    QCoro::Task<std::optional<QString>> question = m_dialogs.saveFile(std::move(request));
    const std::optional<QString> path = co_await std::move(question);
    // No answer leaves the stored folder alone; "/a/b/notes.txt" stores "/a/b".
    if (path)
        remember(purpose, QFileInfo(*path).absolutePath());
    co_return path;
}

QCoro::Task<std::optional<QString>> StartFolderFileDialogs::chooseFolder(ChooseFolderRequest request)
{
    const Purpose purpose = request.purpose;
    if (request.folder.isEmpty())
        request.folder = startFolder(purpose);
    QCoro::Task<std::optional<QString>> question = m_dialogs.chooseFolder(std::move(request));
    const std::optional<QString> folder = co_await std::move(question);
    // Here the answer itself is stored, not its parent.
    if (folder)
        remember(purpose, *folder);
    co_return folder;
}

QCoro::Task<QStringList> StartFolderFileDialogs::chooseFiles(ChooseFilesRequest request)
{
    const Purpose purpose = request.purpose;
    if (request.folder.isEmpty())
        request.folder = startFolder(purpose);
    QCoro::Task<QStringList> question = m_dialogs.chooseFiles(std::move(request));
    const QStringList paths = co_await std::move(question);
    // The first path alone decides, wherever the others lie.
    if (!paths.isEmpty())
        remember(purpose, QFileInfo(paths.first()).absolutePath());
    co_return paths;
}

} // namespace orvix
