#pragma once

#include "FileDialogs.h"

#include <QString>

namespace orvix {

class UserDefaults;

// The folder each question starts in: the one last used for its purpose (kept in the user defaults, one key per
// purpose), while it still exists; else the user's home, or the Documents folder for an export where it exists.
// Never the process's working folder, which a dialog shows when it is given none. A question that names its
// folder keeps it. The questions themselves go to `dialogs` (the portal's file chooser, else Qt's dialog).
class StartFolderFileDialogs final : public FileDialogs {
public:
    struct Folders {
        QString home;
        QString documents;
        // The user's own: $HOME and the XDG Documents folder.
        static Folders standard();
    };

    StartFolderFileDialogs(FileDialogs& dialogs, UserDefaults& defaults, Folders folders = Folders::standard());

    // Where a question of `purpose` starts now.
    QString startFolder(Purpose purpose) const;
    // The user-defaults key that keeps the last folder of `purpose`.
    static QString folderKey(Purpose purpose);

    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) override;
    QCoro::Task<std::optional<QString>> chooseFolder(ChooseFolderRequest request) override;
    QCoro::Task<QStringList> chooseFiles(ChooseFilesRequest request) override;

private:
    void remember(Purpose purpose, const QString& folder);

    FileDialogs& m_dialogs;
    UserDefaults& m_defaults;
    Folders m_folders;
};

} // namespace orvix
