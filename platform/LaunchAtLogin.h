#pragma once

#include <QString>

namespace orvix {

// Starting the application when the user logs in.
class LaunchAtLogin {
public:
    virtual ~LaunchAtLogin() = default;
    virtual bool isEnabled() const = 0;
    // False when the change could not be made.
    virtual bool setEnabled(bool enabled) = 0;
};

class FakeLaunchAtLogin final : public LaunchAtLogin {
public:
    bool enabled = false;
    int changes = 0;
    bool isEnabled() const override { return enabled; }
    bool setEnabled(bool value) override
    {
        ++changes;
        enabled = value;
        return true;
    }
};

} // namespace orvix
