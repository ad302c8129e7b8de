#include "QtFileDialogs.h"

#include "WakeUp.h"

#include <QDir>
#include <QFileDialog>
#include <QPalette>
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

QFileDialog* makeSaveFileDialog(const FileDialogs::SaveFileRequest& request)
{
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    // Never the working folder, which a dialog given none shows.
    dialog->setDirectory(request.folder.isEmpty() ? QDir::homePath() : request.folder);
    if (!request.nameFilter.isEmpty())
        dialog->setNameFilter(request.nameFilter);
    if (!request.suggestedName.isEmpty())
        dialog->selectFile(request.suggestedName);
    return dialog;
}

QFileDialog* makeFolderDialog(const FileDialogs::ChooseFolderRequest& request)
{
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Never the working folder, which a dialog given none shows.
    dialog->setDirectory(request.folder.isEmpty() ? QDir::homePath() : request.folder);
    return dialog;
}

QFileDialog* makeOpenFilesDialog(const FileDialogs::ChooseFilesRequest& request)
{
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    if (!request.nameFilter.isEmpty())
        dialog->setNameFilter(request.nameFilter);
    // Never the working folder, which a dialog given none shows.
    dialog->setDirectory(request.folder.isEmpty() ? QDir::homePath() : request.folder);
    return dialog;
}

} // namespace

QPalette QtFileDialogs::darkPalette()
{
    QPalette palette;
    const QColor window(0x2b, 0x2b, 0x2b);
    const QColor base(0x1e, 0x1e, 0x1e);
    const QColor text(0xe8, 0xe8, 0xe8);
    const QColor dimmed(0x80, 0x80, 0x80);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x26, 0x26, 0x26));
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, dimmed);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x4a, 0x4a));
    palette.setColor(QPalette::Midlight, QColor(0x42, 0x42, 0x42));
    palette.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x30));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x18));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x2f, 0x7d, 0xe1));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x6c, 0xb4, 0xff));
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, dimmed);
    return palette;
}

void QtFileDialogs::dress(QWidget& dialog) const
{
    if (m_dark && m_dark())
        dialog.setPalette(darkPalette());
}

QCoro::Task<QStringList> QtFileDialogs::chooseFiles(ChooseFilesRequest request)
{
    QFileDialog* dialog = makeOpenFilesDialog(request);
    dress(*dialog);
    const std::shared_ptr<QtFileDialogAnswer> answer = showFileDialog(dialog);
    WakeUp closed = answer->closed;
    co_await closed;
    const QStringList paths = answer->paths;
    co_return paths;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveFile(SaveFileRequest request)
{
    QFileDialog* dialog = makeSaveFileDialog(request);
    dress(*dialog);
    const std::shared_ptr<QtFileDialogAnswer> answer = showFileDialog(dialog);
    WakeUp closed = answer->closed;
    co_await closed;
    const std::optional<QString> path = answer->path;
    co_return path;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::chooseFolder(ChooseFolderRequest request)
{
    QFileDialog* dialog = makeFolderDialog(request);
    dress(*dialog);
    const std::shared_ptr<QtFileDialogAnswer> answer = showFileDialog(dialog);
    WakeUp closed = answer->closed;
    co_await closed;
    const std::optional<QString> path = answer->path;
    co_return path;
}

} // namespace orvix
