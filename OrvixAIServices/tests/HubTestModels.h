#pragma once

#include <QString>
#include <QStringList>

namespace orvix::test {

// The folder of a hub model's files, downloaded once into the test model cache (ORVIX_TEST_MODEL_CACHE, fixed
// at configure time) as `<cache>/<repo>/<file>` and reused on later runs when their lengths still match the
// hub's listing. Files come through the application's own downloader, pinned by the length and SHA-256 the
// hub lists. Throws std::runtime_error with a clear message when the hub cannot be reached or a file fails
// its checks.
QString hubTestModelFolder(const QString& repo, const QStringList& files);

} // namespace orvix::test
