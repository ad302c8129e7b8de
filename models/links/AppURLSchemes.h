#pragma once

#include <QHash>
#include <QString>

#include <optional>

// Two constant tables keyed by application bundle identifier (exact,
// case-sensitive): the URL scheme prefix that opens an application, and the
// name shown for it. Built once on first use.

namespace orvix {

const QHash<QString, QString>& appURLSchemes();
// The application's name; nothing for no identifier or an unknown one.
std::optional<QString> appDisplayName(const std::optional<QString>& bundleId);

} // namespace orvix
