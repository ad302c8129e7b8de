// A user's replacement rule (source and target) applied to any text: three pieces split at NUL bytes.

#include "FuzzSupport.h"
#include "writing/TextReplacement.h"

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    fuzz::FuzzInput input(data, size);
    const QString source = QString::fromUtf8(input.piece('\0'));
    const QString target = QString::fromUtf8(input.piece('\0'));
    const QString text = QString::fromUtf8(input.rest());
    const auto rule = TextReplacement::make(source, target, true, 0);
    (void)rule->applyReplacement(text);
    (void)TextReplacement::preserveCase(text, target);
    return 0;
}
