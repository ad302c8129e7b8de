/*
 * Strips outer white space from recognised text, leaving inner spacing as it is.
 */
#include "localstreaming/LocalStreamingTranscription.h"

namespace orvix {

QString LocalTranscriptTextProcessor::process(const QString& text, const QString&) const
{
    return text.trimmed();
}

} // namespace orvix
