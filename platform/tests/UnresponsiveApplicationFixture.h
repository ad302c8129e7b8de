#pragma once

namespace orvix::test {

// Another application that has stopped answering, as the platform tests' binary started again with
// --unresponsive-application-fixture: its window has the keyboard focus and names its process, it holds the
// clipboard and the primary selection, and it is on the accessibility bus, yet it answers no selection
// request and no accessibility call. Says "ready" once all of that is in place, "selection request <n> at <k>"
// for each request it takes, "requestor gone <n> at <k>" when the window of request n (a child of the root, as
// readers make them) is destroyed, and "call <interface>.<member>" for each accessibility call; k counts the
// changes of the root's property ORVIX_TEST_TICK that the X server carried out before the request or the
// destruction. A line "probe" on its standard input sends it a request for the clipboard from an X connection of
// its own; it says "probe <n>" when that request reaches it as its request n. Runs until killed.
int runUnresponsiveApplicationFixture();

} // namespace orvix::test
