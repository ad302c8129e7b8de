/*
 * Stores each request before signalling it, so a slot may take it at once; a file request is
 * stored even before Home opens.
 */
#include "windows/Navigator.h"

namespace orvix {

void Navigator::open(NavigationItem item)
{
    m_destination = item;
    emit destinationRequested();
}

void Navigator::returnToStart(NavigationItem item)
{
    m_returnsToStart.insert(item.rawValue());
    emit returnToStartRequested();
}

void Navigator::requestFileTranscription()
{
    m_fileTranscription = true;
    open(NavigationItem::transcribe);
    emit fileTranscriptionRequested();
}

} // namespace orvix
