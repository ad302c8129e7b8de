#pragma once

#include "FileDialogs.h"

#include <QPalette>

#include <functional>

class QWidget;

namespace orvix {

// Qt's own file dialog (never the platform theme's, which could be the portal again), shown without a nested
// event loop: the question's task ends when the dialog closes.
class QtFileDialogs final : public FileDialogs {
public:
    // `dark` tells whether the interface is dark now: the dialog then has a dark palette of its own, whatever
    // the application's (none: the application's palette).
    explicit QtFileDialogs(std::function<bool()> dark = {}) : m_dark(std::move(dark)) { }

    // The dark palette a dialog gets in the dark scheme.
    static QPalette darkPalette();

    // What the dialogs are named, so that tests find them among the top-level widgets.
    static QString dialogName() { return QStringLiteral("orvixFileDialog"); }

    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) override;
    QCoro::Task<std::optional<QString>> chooseFolder(ChooseFolderRequest request) override;
    QCoro::Task<QStringList> chooseFiles(ChooseFilesRequest request) override;

private:
    void dress(QWidget& dialog) const;

    std::function<bool()> m_dark;
};

} // namespace orvix
