#pragma once

#include <QString>

#include <optional>

namespace orvix {

// What the application asks of the desktop's accessibility layer before it pastes into, or reads from,
// another application. On Linux: accessibility counts as granted when the AT-SPI bus reports it enabled
// (org.a11y.Status), the frontmost application is the owner of the active X11 window, and its focus is
// read through AT-SPI2.
class DesktopAccessibility {
public:
    virtual ~DesktopAccessibility() = default;

    // The focused element of an application, as far as pasting cares.
    struct FocusedElement {
        // Whether the element takes a new value; nothing when the query itself failed.
        std::optional<bool> valueSettable;
    };

    // Whether assistive access to other applications is on; asks nothing of the user.
    virtual bool isProcessTrusted() = 0;
    // The process id of the application that owns the active window, if the desktop tells.
    virtual std::optional<qint64> frontmostApplicationPid() = 0;
    // The focused element of that application; nothing when it has none or refuses the query.
    virtual std::optional<FocusedElement> focusedElement(qint64 pid) = 0;
};

class FakeDesktopAccessibility final : public DesktopAccessibility {
public:
    bool trusted = false;
    std::optional<qint64> frontmostPid;
    std::optional<FocusedElement> focus;
    int trustQueries = 0;
    int frontmostQueries = 0;
    int focusQueries = 0;

    bool isProcessTrusted() override
    {
        ++trustQueries;
        return trusted;
    }
    std::optional<qint64> frontmostApplicationPid() override
    {
        ++frontmostQueries;
        return frontmostPid;
    }
    std::optional<FocusedElement> focusedElement(qint64) override
    {
        ++focusQueries;
        return focus;
    }
};

} // namespace orvix
