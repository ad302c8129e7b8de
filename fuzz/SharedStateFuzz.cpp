// The application group's shared file as a companion process may leave it: the dictation state and the mode
// list offered to companions are read from whatever values it holds.

#include "FuzzSupport.h"
#include "dictation/SharedDictationState.h"
#include "modes/SharedTranscriptionModeCatalog.h"
#include "settings/defaults/FileUserDefaults.h"

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    const std::optional<FileUserDefaults::Contents> contents = FileUserDefaults::decode(fuzz::bytesOf(data, size));
    if (!contents)
        return 0;
    InMemoryUserDefaults defaults;
    for (auto it = contents->values.begin(); it != contents->values.end(); ++it)
        defaults.setObject(it.key(), it.value());
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    SharedDictationStateStore state(defaults, [now] { return now; });
    (void)state.currentState();
    (void)SharedTranscriptionModeCatalogStore(defaults).currentOptions();
    return 0;
}
