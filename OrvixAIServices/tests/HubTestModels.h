#pragma once

#include <QString>
#include <QStringList>

namespace orvix::test {

// The folder of the tests' copy of a model-hub repository: `<ORVIX_TEST_MODEL_CACHE>/<repo>`, a folder fixed when
// the build was configured, outside the clone. The named files (paths inside the repository) are fetched once
// through HuggingFaceFileDownloader, each checked against the SHA-256 (or, for small files, the git blob id) and
// the length that the hub's tree listing gives; later runs reuse them, checked by length, without the network.
// Processes that ask at once take turns. When the hub cannot be reached or lacks a file, the calling test fails:
// the function throws std::runtime_error with the reason, which GoogleTest reports.
QString hubTestModelFolder(const QString& repo, const QStringList& files);

// The folder given at configure time (ORVIX_TEST_MODEL_CACHE).
QString hubTestModelCache();

// The files of openai/whisper-tiny that the Whisper runtime reads, and the tests' copy of them.
const QStringList& whisperTinyFiles();
QString whisperTinyFolder();
// Puts whisper-tiny in `modelsFolder` as a download leaves it there (its files linked into `whisper-tiny/`);
// false when a link cannot be made.
bool installWhisperTiny(const QString& modelsFolder);

} // namespace orvix::test
