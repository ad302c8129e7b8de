// Markdown from language models and users, reduced to plain text.

#include "FuzzSupport.h"
#include "MarkdownPlainTextExtractor.h"

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::initialiseOnce();
    (void)MarkdownPlainTextExtractor::strip(QString::fromUtf8(fuzz::bytesOf(data, size)));
    return 0;
}
