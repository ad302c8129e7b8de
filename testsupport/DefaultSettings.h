#pragma once

// For tests of the layers above models/ only (header-only: the helpers' own target does not link models).
#include "settings/Settings.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"

namespace orvix::test {

// Settings over a store in memory that nothing writes, so that every key reads its built-in default: for
// records and tools that take settings where the test does not care which. A test that writes settings
// makes its own.
inline Settings& defaultSettings()
{
    static InMemoryUserDefaults defaults;
    static UbiquitousKeyValueStore cloudStore;
    static Settings settings(defaults, cloudStore);
    return settings;
}

} // namespace orvix::test
