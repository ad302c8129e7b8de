#pragma once

#include "TestSupport.h"
#include "schema/AppSchema6.h"
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"

namespace orvix::test {

// A temporary folder with a recordings folder, the user's settings in memory and a store file beside them.
struct RecordingsStoreFixture {
    TempDir root;
    QString recordings = root.filePath(QStringLiteral("Recordings"));
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloudStore;
    Settings settings{defaults, cloudStore};
    store::ModelContainer container{
        AppSchema6::versioned(), store::ModelConfiguration::file(root.filePath(QStringLiteral("store.sqlite")))};
    store::ModelContext& context = container.mainContext();
};

} // namespace orvix::test
