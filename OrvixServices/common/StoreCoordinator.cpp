/*
 * Opens the store file for the current schema and falls back to an empty in-memory container when
 * that fails with an Error. Location picks the folder and the identifier, storeFileName turns the
 * identifier into a file name, and the constructor joins the two into the store path. A failed
 * open is logged with its chain of causes, and its text is kept for loadError().
 */
#include "common/StoreCoordinator.h"

#include "Error.h"
#include "providers/LocalModelPaths.h"
#include "schema/AppSchema6.h"
#include "schema/AppSchemaMigrationPlan.h"
#include "store/StoreError.h"

#include <QDir>

#include <cstdio>

namespace orvix {

namespace {
constexpr auto kBundleIdentifier = "com.brentavox.orvix";
}

StoreCoordinator::Location StoreCoordinator::Location::current()
{
    const auto environment = LocalModelPaths::Environment::current();
    QString identifier = QString::fromLatin1(kBundleIdentifier);
    if (LocalModelPaths::isDevelopmentBuild(environment.appEnvironment))
        identifier += QStringLiteral(".dev");
    return {LocalModelPaths::dataDirectory(environment), identifier};
}

QString StoreCoordinator::storeFileName(const QString& bundleIdentifier)
{
    // This looks for the suffix that current() appends, though ".dev" anywhere in the identifier
    // selects the development file.
    return bundleIdentifier.contains(QStringLiteral(".dev")) ? QStringLiteral("orvix.dev.store")
                                                             : QStringLiteral("orvix.store");
}

StoreCoordinator::StoreCoordinator(
    store::VersionedSchema current, store::MigrationPlan plan, Location location, QTextStream* errorOutput)
{
    QDir().mkpath(location.directory);
    m_storePath = QDir(location.directory).filePath(storeFileName(location.bundleIdentifier));
    try {
        // The plan is moved but the schema is passed as it is, because the fallback below needs
        // the schema again.
        m_container = std::make_unique<store::ModelContainer>(
            current, std::move(plan), store::ModelConfiguration::file(m_storePath));
    } catch (const Error& error) {
        QTextStream standardOutput(stdout);
        logErrorDetails(error, errorOutput ? *errorOutput : standardOutput);
        m_loadError = QStringLiteral("Could not create ModelContainer: ") + error.errorDescription();
        // m_storePath still names the file on disk here, so loadError() is what tells the two
        // kinds of container apart.
        m_container = std::make_unique<store::ModelContainer>(current, store::ModelConfiguration::inMemory());
    }
}

std::unique_ptr<StoreCoordinator> StoreCoordinator::openApplicationStore()
{
    return std::make_unique<StoreCoordinator>(
        AppSchema6::versioned(), AppSchemaMigrationPlan::plan(), Location::current());
}

void StoreCoordinator::logErrorDetails(const std::exception& error, QTextStream& out)
{
    const std::exception* current = &error;
    std::exception_ptr holder; // keeps a nested cause alive while it is printed
    // An error with one cause prints level 0 with "{underlying error}" and then level 1 with "{}".
    for (int level = 0; current; ++level) {
        const auto* storeError = dynamic_cast<const store::StoreError*>(current);
        const auto* appError = dynamic_cast<const Error*>(current);
        out << "— NSError level " << level << " —\n";
        out << "domain: " << (storeError ? "orvix.store" : appError ? "orvix" : "std") << '\n';
        out << "code: " << (storeError ? int(storeError->kind) : 0) << '\n';
        out << "desc: " << (appError ? appError->errorDescription() : QString::fromUtf8(current->what())) << '\n';
        const auto* nested = dynamic_cast<const std::nested_exception*>(current);
        out << "userInfo: " << (nested && nested->nested_ptr() ? "{underlying error}" : "{}") << '\n';
        // Cleared first, so the loop ends when there is no cause or when the cause is not a
        // std::exception.
        current = nullptr;
        if (nested && nested->nested_ptr()) {
            holder = nested->nested_ptr();
            try {
                std::rethrow_exception(holder);
            } catch (const std::exception& cause) {
                current = &cause;
                // `cause` lives in `holder`, which outlives this block.
            } catch (...) {
            }
        }
    }
    out.flush();
}

} // namespace orvix
