/*
 * Hashes a saved recorder position, keeping an unset display identifier distinct from an empty
 * one.
 */
#include "SettingsValueTypes.h"

namespace orvix {

size_t qHash(const MiniRecorderSavedPosition& p, size_t seed) noexcept
{
    return qHashMulti(seed, p.displayIdentifier.value_or(QString()), p.displayIdentifier.has_value(),
                      p.normalizedCenterX, p.normalizedEdgeInset, p.verticalAnchor);
}

} // namespace orvix
