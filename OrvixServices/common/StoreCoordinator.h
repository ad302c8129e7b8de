#pragma once

#include "SharedInstance.h"
#include "store/ModelContainer.h"

#include <QString>
#include <QTextStream>

#include <exception>
#include <memory>
#include <optional>

namespace orvix {

// Creates and owns the application's one object-store container: the store
// file "orvix.store" ("orvix.dev.store" for a development build) in the
// application's data folder, opened with the current schema version and the
// migration plan. Saving is always explicit; there is no cloud sync here.
//
// When the store cannot be opened or migrated, the error is printed with its
// causes, loadError() holds "Could not create ModelContainer: …", the store
// file stays exactly as it was, and the container is an empty in-memory one,
// so that the application can start and tell the user instead of stopping on
// every launch.
class StoreCoordinator {
public:
    struct Location {
        QString directory;
        QString bundleIdentifier;
        // The data folder of LocalModelPaths; the identifier carries ".dev"
        // in a development build.
        static Location current();
    };

    StoreCoordinator(store::VersionedSchema current, store::MigrationPlan plan, Location location,
        QTextStream* errorOutput = nullptr);

    // A coordinator over the application's current schema (AppSchema6) and
    // AppSchemaMigrationPlan, in Location::current(). The application opens
    // it once and installs it as shared().
    static std::unique_ptr<StoreCoordinator> openApplicationStore();
    // The process-wide coordinator the application installed
    // (SharedInstance<StoreCoordinator>).
    static StoreCoordinator& shared() { return SharedInstance<StoreCoordinator>::get("StoreCoordinator"); }

    store::ModelContainer& modelContainer() { return *m_container; }
    const std::optional<QString>& loadError() const { return m_loadError; }
    const QString& storePath() const { return m_storePath; }

    static QString storeFileName(const QString& bundleIdentifier);
    // Prints the error and each nested cause, level by level.
    static void logErrorDetails(const std::exception& error, QTextStream& out);

private:
    QString m_storePath;
    std::optional<QString> m_loadError;
    std::unique_ptr<store::ModelContainer> m_container;
};

} // namespace orvix
