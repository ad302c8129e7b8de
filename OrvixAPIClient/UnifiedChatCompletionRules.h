#pragma once

#include <QString>

#include <optional>

// How the language-model routing fills the backend's unified chat request from plain texts: the
// captured application context, and the upstream provider and model.

namespace orvix {

// A context text as the request carries it: trimmed of white space and line breaks at both ends, and
// absent when nothing is left.
std::optional<QString> unifiedRequestContextText(const std::optional<QString>& text);

// The backend's name of the upstream provider: "Cerebras" for the provider id "cerebras" exactly,
// "OpenRouter" for any other.
QString unifiedRequestProvider(const QString& providerId);

// The model id the backend is given. For the provider id "cerebras" a leading "cerebras/" (in any
// letter case) is dropped; the rest keeps its letter case. Other providers' ids pass unchanged.
QString unifiedRequestModel(const QString& providerId, const QString& modelId);

} // namespace orvix
