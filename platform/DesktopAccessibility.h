#pragma once

#include "dictation/ApplicationContext.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace orvix {

// What the application asks of the desktop's accessibility layer before it pastes into, or reads from,
// another application. On Linux: accessibility counts as granted when the AT-SPI bus reports it enabled
// (org.a11y.Status), the frontmost application is the owner of the active X11 window, and its focus is
// read through AT-SPI2.
class DesktopAccessibility {
public:
    virtual ~DesktopAccessibility() = default;

    // One element of another application's accessibility tree, read live on every call. Roles are named
    // as the rest of the application knows them ("AXTextField", "AXTextArea", "AXButton", …; a role
    // without such a name keeps the desktop's own). A password field has the subrole "AXSecureTextField"
    // and never gives its text or its selection.
    class Element {
    public:
        virtual ~Element() = default;
        virtual std::optional<QString> role() = 0;
        virtual std::optional<QString> subrole() = 0;
        // The element's value as text; nothing when it has no value or its value is no text.
        virtual std::optional<QString> stringValue() = 0;
        // The selection, or the caret as an empty selection; nothing when the element reports neither.
        virtual std::optional<TextRange> selectedTextRange() = 0;
        // Whether the value takes a new one; nothing when the query itself failed.
        virtual std::optional<bool> isValueSettable() = 0;
        virtual QList<std::shared_ptr<Element>> children() = 0;
        virtual std::optional<qint64> processId() = 0;
        // Equal for two handles of one element.
        virtual QString identity() = 0;

        // Where the characters of `range` (offsets as in selectedTextRange) are, in the desktop's global
        // coordinates, exactly as the application reports them: an empty range may give a rectangle without
        // extent. Nothing when the element has no text to ask or does not answer.
        virtual std::optional<QRectF> boundsForRange(const TextRange& range) = 0;
        // The element's frame in the desktop's global coordinates.
        virtual std::optional<QRectF> frame() = 0;
        virtual std::optional<qint64> numberOfCharacters() = 0;
        // The characters the element shows; nothing when the desktop does not tell.
        virtual std::optional<TextRange> visibleCharacterRange() = 0;
        // The attributes the element offers, by the names above ("AXSelectedTextRange", "AXNumberOfCharacters",
        // "AXFrame", …).
        virtual QStringList attributeNames() = 0;
    };

    // The focused element of an application, as far as pasting cares.
    struct FocusedElement {
        // Whether the element takes a new value; nothing when the query itself failed.
        std::optional<bool> valueSettable;
    };

    // Whether assistive access to other applications is on; asks nothing of the user and never waits for
    // another program: a desktop that must be asked answers from what it last heard, and asks again in the
    // background.
    virtual bool isProcessTrusted() = 0;
    // isProcessTrusted() once the desktop has answered for the first time, or once `limit` has passed.
    virtual QCoro::Task<bool> isProcessTrustedWithin(std::chrono::milliseconds limit);
    // The process id of the application that owns the active window, if the desktop tells.
    virtual std::optional<qint64> frontmostApplicationPid() = 0;
    // The focused element of that application; nothing when it has none or refuses the query.
    virtual std::optional<FocusedElement> focusedElement(qint64 pid) = 0;
    // The element with the keyboard focus in the application in front; nothing when there is none, or
    // when that application is this one (it cannot answer itself while it asks).
    virtual std::shared_ptr<Element> focusedAccessible() = 0;
};

// An element whose answers a test sets.
class FakeAccessibleElement final : public DesktopAccessibility::Element {
public:
    std::optional<QString> roleValue;
    std::optional<QString> subroleValue;
    std::optional<QString> text;
    std::optional<TextRange> selection;
    std::optional<bool> settable = false;
    QList<std::shared_ptr<DesktopAccessibility::Element>> childElements;
    std::optional<qint64> pid;
    QString name = QStringLiteral("element");
    // The rectangle of each range asked for ((location, length) → rectangle); ranges not listed give nothing.
    QHash<QPair<qint64, qint64>, QRectF> rangeBounds;
    std::optional<QRectF> frameValue;
    std::optional<qint64> characterCount;
    std::optional<TextRange> visibleRange;
    QStringList attributes;

    std::optional<QString> role() override { return roleValue; }
    std::optional<QString> subrole() override { return subroleValue; }
    std::optional<QString> stringValue() override { return text; }
    std::optional<TextRange> selectedTextRange() override { return selection; }
    std::optional<bool> isValueSettable() override { return settable; }
    QList<std::shared_ptr<DesktopAccessibility::Element>> children() override { return childElements; }
    std::optional<qint64> processId() override { return pid; }
    QString identity() override { return name; }
    std::optional<QRectF> boundsForRange(const TextRange& range) override
    {
        const auto found = rangeBounds.constFind({range.location, range.length});
        if (found == rangeBounds.constEnd())
            return std::nullopt;
        return *found;
    }
    std::optional<QRectF> frame() override { return frameValue; }
    std::optional<qint64> numberOfCharacters() override { return characterCount; }
    std::optional<TextRange> visibleCharacterRange() override { return visibleRange; }
    QStringList attributeNames() override { return attributes; }
};

inline QCoro::Task<bool> DesktopAccessibility::isProcessTrustedWithin(std::chrono::milliseconds)
{
    co_return isProcessTrusted();
}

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
    std::shared_ptr<Element> focusedAccessible() override
    {
        ++focusQueries;
        return focusedElementHandle;
    }
    std::shared_ptr<Element> focusedElementHandle;
};

} // namespace orvix
