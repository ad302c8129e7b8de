#pragma once

#include <QCoroTask>

#include <optional>

namespace orvix {

// The desktop's accessibility switch: whether assistive technologies (a screen reader, Orvix's own reading of
// the focused field) are given every application's accessibility tree. Both calls are asynchronous and give up
// after a short time; neither throws.
class AccessibilitySwitch {
public:
    virtual ~AccessibilitySwitch() = default;
    // Whether it is on; none when the desktop did not answer.
    virtual QCoro::Task<std::optional<bool>> isEnabled() = 0;
    // Turns it on or off; false when the desktop refused or did not answer.
    virtual QCoro::Task<bool> setEnabled(bool enabled) = 0;
};

// For tests: a switch in memory, or one that never answers.
class FakeAccessibilitySwitch final : public AccessibilitySwitch {
public:
    bool enabled = false;
    bool answers = true;
    int changes = 0;

    QCoro::Task<std::optional<bool>> isEnabled() override
    {
        const std::optional<bool> answer = answers ? std::optional(enabled) : std::nullopt;
        co_return answer;
    }
    QCoro::Task<bool> setEnabled(bool value) override
    {
        const bool answered = answers;
        if (answered) {
            enabled = value;
            ++changes;
        }
        co_return answered;
    }
};

} // namespace orvix
