#include "QtFileDialogs.h"

#include "WakeUp.h"

#include <QDir>
#include <QFileDialog>
#include <QPointer>

#include <memory>

namespace orvix {

// What a dialog's closing tells; outside the anonymous namespace, as a coroutine's local.
struct QtFileDialogAnswer {
    WakeUp closed;
    std::optional<QString> path;
    QStringList paths;
};

namespace {

// Shows the dialog and returns what its closing will tell. The dialog deletes itself once closed; one destroyed
// before it closed (the application quitting) answers nothing.
std::shared_ptr<QtFileDialogAnswer> showFileDialog(QFileDialog* dialog)
{
    auto answer = std::make_shared<QtFileDialogAnswer>();
    dialog->setObjectName(QtFileDialogs::dialogName());
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            answer->path = dialog->selectedFiles().first();
            answer->paths = dialog->selectedFiles();
        }
        answer->closed.fire();
        dialog->deleteLater();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer->closed.fire(); });
    dialog->open();
    return answer;
}

std::shared_ptr<QtFileDialogAnswer> showSaveFileDialog(const FileDialogs::SaveFileRequest& request)
{
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.folder.isEmpty())
        dialog->setDirectory(request.folder);
    if (!request.nameFilter.isEmpty())
        dialog->setNameFilter(request.nameFilter);
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    return showFileDialog(dialog);
}

std::shared_ptr<QtFileDialogAnswer> showFolderDialog(const FileDialogs::ChooseFolderRequest& request)
{
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!request.folder.isEmpty())
        dialog->setDirectory(request.folder);
    return showFileDialog(dialog);
}

std::shared_ptr<QtFileDialogAnswer> showOpenFilesDialog(const FileDialogs::ChooseFilesRequest& request)
{
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    if (!request.nameFilter.isEmpty())
        dialog->setNameFilter(request.nameFilter);
    if (!request.folder.isEmpty())
        dialog->setDirectory(request.folder);
    return showFileDialog(dialog);
}

} // namespace

QCoro::Task<QStringList> QtFileDialogs::chooseFiles(ChooseFilesRequest request)
{
    const std::shared_ptr<QtFileDialogAnswer> answer = showOpenFilesDialog(request);
    WakeUp closed = answer->closed;
    co_await closed;
    const QStringList paths = answer->paths;
    co_return paths;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(SaveFileRequest request)
{
    const std::shared_ptr<QtFileDialogAnswer> answer = showSaveFileDialog(request);
    WakeUp closed = answer->closed;
    co_await closed;
    const std::optional<QString> path = answer->path;
    co_return path;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseFolder(ChooseFolderRequest request)
{
    const std::shared_ptr<QtFileDialogAnswer> answer = showFolderDialog(request);
    WakeUp closed = answer->closed;
    co_await closed;
    const std::optional<QString> path = answer->path;
    co_return path;
}

} // namespace orvix
