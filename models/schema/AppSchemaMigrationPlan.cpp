/*
 * Assembles the migration plan from the schema versions and the stages between neighbouring ones.
 * Each stage is a function-local static, built on first use from the version identifiers and steps
 * its two schemas supply; stages() gathers them oldest first, and plan() keeps those whose two
 * ends are both declared. The order of schemas(), stages() and the flags in plan() must agree,
 * because plan() pairs them by position.
 */
#include "schema/AppSchemaMigrationPlan.h"

#include "schema/AppSchema1.h"
#include "schema/AppSchema2.h"
#include "schema/AppSchema3.h"
#include "schema/AppSchema4.h"
#include "schema/AppSchema5.h"
#include "schema/AppSchema6.h"
#include "schema/MigrationSteps.h"

namespace orvix {

using store::MigrationStage;

QList<store::VersionedSchema> AppSchemaMigrationPlan::schemas()
{
    return {AppSchema1::versioned(), AppSchema2::versioned(), AppSchema3::versioned(), AppSchema4::versioned(),
        AppSchema5::versioned(), AppSchema6::versioned()};
}

const MigrationStage& AppSchemaMigrationPlan::migrateV1toV2()
{
    static const MigrationStage stage
        = MigrationStage::lightweight(AppSchema1::versionIdentifier(), AppSchema2::versionIdentifier());
    return stage;
}

const MigrationStage& AppSchemaMigrationPlan::migrateV2toV3()
{
    static const MigrationStage stage
        = MigrationStage::lightweight(AppSchema2::versionIdentifier(), AppSchema3::versionIdentifier());
    return stage;
}

const MigrationStage& AppSchemaMigrationPlan::migrateV3toV4()
{
    // The third argument is the step before the mapping, run on version 3 records, and the fourth
    // the step after it, run on version 4 records.
    static const MigrationStage stage = MigrationStage::custom(AppSchema3::versionIdentifier(),
        AppSchema4::versionIdentifier(), AppSchema3::willMigrateToV4(), AppSchema4::didMigrateFromV3());
    return stage;
}

const MigrationStage& AppSchemaMigrationPlan::migrateV4toV5()
{
    // The empty braces mean there is no step before the mapping.
    static const MigrationStage stage = MigrationStage::custom(
        AppSchema4::versionIdentifier(), AppSchema5::versionIdentifier(), {}, AppSchema5::didMigrateFromV4());
    return stage;
}

const MigrationStage& AppSchemaMigrationPlan::migrateV5toV6()
{
    static const MigrationStage stage = MigrationStage::custom(
        AppSchema5::versionIdentifier(), AppSchema6::versionIdentifier(), {}, &migration::didMigrateV5toV6);
    return stage;
}

const QList<MigrationStage>& AppSchemaMigrationPlan::stages()
{
    // The list holds copies of the stages, in the order plan() indexes them.
    static const QList<MigrationStage> all{
        migrateV1toV2(), migrateV2toV3(), migrateV3toV4(), migrateV4toV5(), migrateV5toV6()};
    return all;
}

store::MigrationPlan AppSchemaMigrationPlan::plan()
{
    // A stage needs the classes of both its versions: mapping into a version
    // without all its classes would drop their tables, and the steps and the
    // check of retyped values read the records of the version before.
    const bool declared[] = {AppSchema1::isDeclared(), AppSchema2::isDeclared(), AppSchema3::isDeclared(),
        AppSchema4::isDeclared(), AppSchema5::isDeclared(), AppSchema6::isComplete()};
    QList<MigrationStage> usable;
    for (qsizetype i = 0; i < stages().size(); ++i) {
        // Stage i leads from declared[i] to declared[i + 1], so there must be one flag more than
        // stages: the last stage, i = 4, reads flags 4 and 5, versions 5 and 6.
        if (declared[i] && declared[i + 1])
            usable.append(stages()[i]);
    }
    return {schemas(), usable};
}

} // namespace orvix
