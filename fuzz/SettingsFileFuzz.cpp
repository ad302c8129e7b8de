// A settings file as another process (or a damaged disk) may leave it. What decodes must encode again and
// decode to the same values.

#include "FuzzSupport.h"
#include "settings/defaults/FileUserDefaults.h"
#include "settings/defaults/PropertyList.h"

#include <cstdlib>

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    const std::optional<FileUserDefaults::Contents> contents = FileUserDefaults::decode(fuzz::bytesOf(data, size));
    if (!contents)
        return 0;
    for (auto it = contents->values.begin(); it != contents->values.end(); ++it) {
        const QJsonValue tagged = plist::toTaggedJson(it.value());
        const QVariant again = plist::fromTaggedJson(tagged);
        if (!again.isValid() || plist::toTaggedJson(again) != tagged)
            std::abort(); // a value read from a file must survive being written back
    }
    return 0;
}
