#pragma once

#include "constants/ApplicationIdentifiers.h"

#include <QString>

namespace orvix {

// The application's well-known name on the session bus, which the running instance alone holds. The single
// instance is decided first (SingleInstanceGuard): only the process that won it asks for the name, and it asks
// without queueing, so a second process never gets the name, nor waits for it.
class ApplicationBusName {
public:
    // The application's identifier, which the installed D-Bus service file names too.
    static QString defaultName() { return QString(OrvixBundleIdentifiers::mainApp); }

    enum class Ownership {
        // This process holds the name now.
        owned,
        // Another connection holds it; this process does not wait for it.
        heldElsewhere,
        // There is no session bus, or it did not answer.
        unavailable,
    };

    virtual ~ApplicationBusName() = default;
    // Asks for the name; asking again while holding it says `owned`.
    virtual Ownership request() = 0;
    // Gives the name up; safe to repeat.
    virtual void release() = 0;
    virtual bool isOwned() const = 0;
};

// For tests: the name is this process's unless `heldElsewhere` says otherwise.
class FakeApplicationBusName final : public ApplicationBusName {
public:
    bool heldElsewhere = false;
    bool owned = false;
    int requests = 0;

    Ownership request() override
    {
        ++requests;
        owned = owned || !heldElsewhere;
        return owned ? Ownership::owned : Ownership::heldElsewhere;
    }
    void release() override { owned = false; }
    bool isOwned() const override { return owned; }
};

} // namespace orvix
