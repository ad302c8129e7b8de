#pragma once

#include "FileDialogs.h"

namespace orvix {

// Qt's own file dialog (never the platform theme's, which could be the portal again), shown without a nested
// event loop: the question's task ends when the dialog closes.
class QtFileDialogs final : public FileDialogs {
public:
    // What the dialogs are named, so that tests find them among the top-level widgets.
    static QString dialogName() { return QStringLiteral("orvixFileDialog"); }

    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) override;
    QCoro::Task<std::optional<QString>> chooseFolder(ChooseFolderRequest request) override;
    QCoro::Task<QStringList> chooseFiles(ChooseFilesRequest request) override;
};

} // namespace orvix
