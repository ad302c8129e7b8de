#include "schema/AppSchema5.h"

namespace orvix::AppSchema5 {

store::Schema models()
{
    return store::Schema();
}

bool isDeclared()
{
    return false;
}

store::MigrationStage::Step didMigrateFromV4()
{
    // Becomes `return migration::didMigrateV4toV5<ToolDefinition, Transcript>;` with the records.
    return {};
}

} // namespace orvix::AppSchema5
