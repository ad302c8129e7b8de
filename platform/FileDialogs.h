#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace orvix {

// The desktop's questions for a file to save to, for a folder to use and for files to open. Both are asynchronous: the
// main thread goes on while the user answers, however long that takes. An answer is a plain path; none when the user
// cancelled or no dialog could be shown. Neither question throws.
class FileDialogs {
public:
    // What a question is for: each purpose starts in the folder last used for it (StartFolderFileDialogs).
    enum class Purpose { general, openFiles, exportFile, storageFolder, modelFolder };

    struct SaveFileRequest {
        QString title = {};
        // The name offered, in the folder offered (either may be empty).
        QString suggestedName = {};
        QString folder = {};
        // The X window the dialog belongs to, 0 for none.
        quint64 parentWindow = 0;
        // "Name (*.ext)": the kind of file asked for; empty: any file.
        QString nameFilter = {};
        Purpose purpose = Purpose::general;
        bool operator==(const SaveFileRequest&) const = default;
    };
    struct ChooseFolderRequest {
        QString title = {};
        // The folder shown first (may be empty).
        QString folder = {};
        quint64 parentWindow = 0;
        Purpose purpose = Purpose::general;
        bool operator==(const ChooseFolderRequest&) const = default;
    };

    struct ChooseFilesRequest {
        QString title = {};
        // "Name (*.a *.b)"; empty: any file.
        QString nameFilter = {};
        QString folder = {};
        quint64 parentWindow = 0;
        Purpose purpose = Purpose::general;
        bool operator==(const ChooseFilesRequest&) const = default;
    };

    virtual ~FileDialogs() = default;
    virtual QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseFolder(ChooseFolderRequest request) = 0;
    // One or more existing files; none when cancelled.
    virtual QCoro::Task<QStringList> chooseFiles(ChooseFilesRequest request) = 0;
};

// For tests: answers every question with the path set here and keeps the questions.
class FakeFileDialogs final : public FileDialogs {
public:
    std::optional<QString> savePath;
    std::optional<QString> folder;
    QList<SaveFileRequest> saveRequests;
    QList<ChooseFolderRequest> folderRequests;
    QStringList files;
    QList<ChooseFilesRequest> filesRequests;

    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) override
    {
        saveRequests.append(std::move(request));
        const std::optional<QString> answer = savePath;
        co_return answer;
    }
    QCoro::Task<std::optional<QString>> chooseFolder(ChooseFolderRequest request) override
    {
        folderRequests.append(std::move(request));
        const std::optional<QString> answer = folder;
        co_return answer;
    }
    QCoro::Task<QStringList> chooseFiles(ChooseFilesRequest request) override
    {
        filesRequests.append(std::move(request));
        const QStringList answer = files;
        co_return answer;
    }
};

} // namespace orvix
