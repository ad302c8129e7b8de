#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace orvix::optionvalues {

// QML hands JavaScript objects over as QJSValues: their plain form (a map, a list, a text) compares by value;
// anything else stays as it is.
QVariant plain(const QVariant& value);

// The named member of an option: a map's key, a QObject's property, a gadget's property; invalid when none.
QVariant member(const QVariant& option, const char* name);

// A member's text; absent when the member is missing or null.
std::optional<QString> text(const QVariant& value);

} // namespace orvix::optionvalues
