#pragma once

// Included by the main of a test binary that shows web views, once per binary.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Chromium inside Qt WebEngine deletes some of its objects with another size than they were made with, which the
// sanitizer build reports as a mismatch in code that is not ours; every other check stays on (the test run's own
// options come on top of these).
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
#endif
