#include "schema/AppSchema4.h"

namespace orvix::AppSchema4 {

store::Schema models()
{
    return store::Schema();
}

bool isDeclared()
{
    return false;
}

store::MigrationStage::Step didMigrateFromV3()
{
    // Becomes `return migration::didMigrateV3toV4<ToolDefinition, Transcript>;` with the records.
    return {};
}

} // namespace orvix::AppSchema4
