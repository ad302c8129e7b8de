#pragma once

#include <QString>

#include <memory>

namespace orvix {

namespace store {
class ModelContext;
}
class Transcript;

// The transcript a screen names by its id's text; none for an id that does not read or that the store does
// not hold (or cannot be read).
std::shared_ptr<Transcript> fetchTranscript(store::ModelContext& context, const QString& idText);

} // namespace orvix
