#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace orvix {

// The desktop's questions for a file to save to and for a folder to use. Both are asynchronous: the main thread
// goes on while the user answers, however long that takes. An answer is a plain path; none when the user
// cancelled or no dialog could be shown. Neither question throws.
class FileDialogs {
public:
    struct SaveFileRequest {
        QString title = {};
        // The name offered, in the folder offered (either may be empty).
        QString suggestedName = {};
        QString folder = {};
        // The X window the dialog belongs to, 0 for none.
        quint64 parentWindow = 0;
        bool operator==(const SaveFileRequest&) const = default;
    };
    struct ChooseFolderRequest {
        QString title = {};
        // The folder shown first (may be empty).
        QString folder = {};
        quint64 parentWindow = 0;
        bool operator==(const ChooseFolderRequest&) const = default;
    };

    virtual ~FileDialogs() = default;
    virtual QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) = 0;
    virtual QCoro::Task<std::optional<QString>> chooseFolder(ChooseFolderRequest request) = 0;
};

// For tests: answers every question with the path set here and keeps the questions.
class FakeFileDialogs final : public FileDialogs {
public:
    std::optional<QString> savePath;
    std::optional<QString> folder;
    QList<SaveFileRequest> saveRequests;
    QList<ChooseFolderRequest> folderRequests;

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
};

} // namespace orvix
