/*
 * Stores the services handed in; both trigger managers start out null.
 */
#include "settings/ShortcutRecording.h"

namespace orvix {

ShortcutRecording::ShortcutRecording(Services services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
{
}

} // namespace orvix
