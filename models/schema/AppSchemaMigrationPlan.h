#pragma once

#include "store/Schema.h"

namespace orvix {

// The application's schema versions, oldest first, and the five stages
// between them: 1→2 and 2→3 lightweight, 3→4, 4→5 and 5→6 custom (each with
// a step after the mapping, and 3→4 one before it that keeps the transcripts'
// durations; see schema/MigrationSteps.h). Every stage is built once and
// shared.
class AppSchemaMigrationPlan {
public:
    static QList<store::VersionedSchema> schemas();
    static const QList<store::MigrationStage>& stages();

    static const store::MigrationStage& migrateV1toV2();
    static const store::MigrationStage& migrateV2toV3();
    static const store::MigrationStage& migrateV3toV4();
    static const store::MigrationStage& migrateV4toV5();
    static const store::MigrationStage& migrateV5toV6();

    // What the application's container opens with: every version, and the
    // stages between two versions whose record classes are all declared. Opening a
    // store that no such stage leads on from fails with "no migration stage
    // leads on from version …" and leaves the file as it was.
    static store::MigrationPlan plan();
};

} // namespace orvix
