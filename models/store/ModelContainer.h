#pragma once

#include "store/ModelContext.h"
#include "store/Schema.h"

#include <QObject>

#include <memory>

namespace orvix::store {

class StoreDatabase;

struct ModelConfiguration {
    // The store file; ignored when the store lives in memory only.
    QString path;
    bool isStoredInMemoryOnly = false;

    static ModelConfiguration inMemory() { return {QString(), true}; }
    static ModelConfiguration file(const QString& path) { return {path, false}; }
};

// Opens one store for a schema version and its migration plan, and owns the
// main context.
//
// Opening first reads the file without changing it: a missing or empty file
// becomes a new store, a file holding a store version opens, and anything
// else (another application's database, a file that is not a database) is
// refused with StoreError, byte for byte as it was and with no side files.
//
// Opening an older store file runs the plan's stages from the file's recorded
// version up to the current one, all in one transaction, after copying the
// file aside (backupPath()). When opening or a stage fails, the constructor
// throws StoreError and the store file is left exactly as it was.
//
// Cloud sync does not exist here: a store is one local file.
class ModelContainer : public QObject {
    Q_OBJECT
public:
    ModelContainer(VersionedSchema current, MigrationPlan plan, ModelConfiguration configuration);
    // A store without earlier versions.
    ModelContainer(VersionedSchema current, ModelConfiguration configuration);
    ~ModelContainer() override;

    const Schema& schema() const { return m_current.schema; }
    SchemaVersion version() const { return m_current.versionIdentifier; }
    const ModelConfiguration& configuration() const { return m_configuration; }
    static constexpr bool isCloudSyncEnabled() { return false; }
    // The copy made before the last migration, empty when none was needed.
    const QString& backupPath() const { return m_backupPath; }

    ModelContext& mainContext() { return *m_mainContext; }
    std::shared_ptr<StoreDatabase> database() const { return m_db; }

signals:
    // After any context of this container saved.
    void didSave(const orvix::store::ModelChanges& changes);

private:
    void open(const MigrationPlan& plan);
    void migrate(const MigrationPlan& plan, SchemaVersion from);
    void createStore();
    std::optional<SchemaVersion> storedVersion();
    void writeVersion(SchemaVersion version);

    VersionedSchema m_current;
    ModelConfiguration m_configuration;
    QString m_backupPath;
    std::shared_ptr<StoreDatabase> m_db;
    std::unique_ptr<ModelContext> m_mainContext;
};

} // namespace orvix::store
