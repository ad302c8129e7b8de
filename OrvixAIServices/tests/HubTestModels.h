#pragma once

#include <QString>
#include <QStringList>

namespace orvix::test {

// The folder of a model from the Hugging Face hub for tests that need a real one: `<ORVIX_TEST_MODEL_CACHE>/<repo>`
// (the cache folder fixed when the build was configured, outside the clone), holding `files` (paths in the
// repository). A missing file is downloaded once through HuggingFaceFileDownloader, pinned to the length and
// SHA-256 the hub's tree listing gives (for a small file, which the listing names by its git blob id, that id is
// checked too); later runs reuse the files without the network. Concurrent test processes wait for one another.
// Throws std::runtime_error, which fails the test with the reason, when the hub cannot be reached or a file does
// not match.
QString hubTestModelFolder(const QString& repo, const QStringList& files);

} // namespace orvix::test
