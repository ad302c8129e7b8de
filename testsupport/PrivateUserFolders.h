#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace orvix::test {

// The per-user folders (data, cache, configuration, state) of a test process, and of every process it starts,
// under a folder of its own that goes with the object: what an application object writes there by default (its
// recordings, search index and model folders, caches of Qt, Mesa or a sound server's client) never lands in the
// home of the user running the tests. Made at the top of a test binary's main(), before the application object.
// Mesa's shader cache follows MESA_SHADER_CACHE_DIR where that is set: scripts/test gives its run's processes one.
class PrivateUserFolders {
public:
    PrivateUserFolders()
    {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) {
            const QString folder = m_root.filePath(QString::fromLatin1(name));
            QDir().mkpath(folder);
            qputenv(name, QFile::encodeName(folder));
        }
    }
    PrivateUserFolders(const PrivateUserFolders&) = delete;
    PrivateUserFolders& operator=(const PrivateUserFolders&) = delete;

private:
    QTemporaryDir m_root;
};

} // namespace orvix::test
