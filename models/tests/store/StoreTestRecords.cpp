/*
 * Expands the model definition macro once per record type declared in the header.
 */
#include "store/StoreTestRecords.h"

namespace storetest {
ORVIX_DEFINE_MODEL(Folder)
ORVIX_DEFINE_MODEL(Label)
ORVIX_DEFINE_MODEL(Note)
} // namespace storetest
