#include "common/PrivateDataFolder.h"

#include <QFile>

#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace orvix {

namespace {

constexpr mode_t groupAndOther = S_IRWXG | S_IRWXO;

// `follow` only for the folder itself: a data folder the user moved elsewhere and linked back is still theirs.
bool restrictEntry(const std::filesystem::path& path, bool follow)
{
    struct stat info { };
    const int read = follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (read != 0)
        return false;
    if (S_ISLNK(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & groupAndOther) == 0)
        return true;
    return ::chmod(path.c_str(), info.st_mode & 07777 & ~groupAndOther) == 0;
}

} // namespace

QStringList PrivateDataFolder::restrictToOwner(const QString& folder)
{
    namespace fs = std::filesystem;
    QStringList failures;
    const fs::path root(QFile::encodeName(folder).toStdString());
    if (!fs::exists(root))
        return failures;
    // The folder first: once it is closed, nobody else reaches what lies inside while the rest is done.
    if (!restrictEntry(root, true))
        failures << folder;
    std::error_code error;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && it != end; it.increment(error)) {
        if (!restrictEntry(it->path(), false))
            failures << QFile::decodeName(QByteArray::fromStdString(it->path().native()));
    }
    if (error)
        failures << folder;
    return failures;
}

} // namespace orvix
