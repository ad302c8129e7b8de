#pragma once

#include "FileDialogs.h"

#include <QDBusConnection>
#include <QString>

#include <chrono>

namespace orvix {

// The desktop portal's file chooser (org.freedesktop.portal.FileChooser: SaveFile, and OpenFile with
// directory=true for a folder) over D-Bus, and `fallback` (Qt's dialog) where no portal answers on the session
// bus: none runs and none can be started, or the one there has no file chooser. The portal's dialog belongs to
// another process; its answer is a signal on the request's object, awaited without blocking the main thread.
class PortalFileDialogs final : public FileDialogs {
public:
    // How long the portal may take to take the question (it may be started for it); the user's answer has no limit.
    static constexpr std::chrono::milliseconds requestTimeout{25000};

    // `service` is the portal's name on the bus; a test serves a stand-in of its own.
    explicit PortalFileDialogs(FileDialogs& fallback, QDBusConnection bus = QDBusConnection::sessionBus(),
        QString service = QStringLiteral("org.freedesktop.portal.Desktop"));

    QCoro::Task<std::optional<QString>> saveFile(SaveFileRequest request) override;
    QCoro::Task<std::optional<QString>> chooseFolder(ChooseFolderRequest request) override;
    QCoro::Task<QStringList> chooseFiles(ChooseFilesRequest request) override;

private:
    FileDialogs& m_fallback;
    QDBusConnection m_bus;
    QString m_service;
};

} // namespace orvix
