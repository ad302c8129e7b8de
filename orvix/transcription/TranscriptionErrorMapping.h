#pragma once

#include "transcription/TranscriptionError.h"

#include <exception>

namespace orvix {

// Any failure a remote route caught, as the TranscriptionError it reports: provider and backend messages
// mapped to texts a user can act on, with the provider's or the backend's error code kept beside them.
TranscriptionError transcriptionError(std::exception_ptr error);

} // namespace orvix
