#pragma once

#include "DeadlineReadThread.h"
#include "DesktopAccessibility.h"
#include "Error.h"
#include "RawEnum.h"
#include "ScreenProvider.h"
#include "logging/AppLogger.h"

#include <QCoroTask>
#include <QRectF>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

// Finds where the text caret, or the selection, is on screen in whichever application has the keyboard
// focus, through the accessibility layer alone: a series of ways is tried and the first rectangle with an
// extent wins, the element's own position being the last resort. Range rectangles are checked against the
// element's frame, since applications disagree about the space they report them in. Each lookup also
// describes the focused element in the developer log. Keeps nothing between lookups.
//
// The focused application answers every step of a lookup, and a hung one never does: the lookup runs on a
// reading thread of the service's own (its accessibility calls going on to the accessibility layer's thread)
// and the main thread awaits it for at most the read deadline. The displays are read on the main thread first.
class TextCursorPositionService {
public:
    using Element = DesktopAccessibility::Element;
    // How long a caller waits for the focused application to tell where its caret is.
    static constexpr std::chrono::milliseconds defaultReadDeadline{2000};

    // The space an application reported a range rectangle in.
    class RangeSpace {
    public:
        enum Value { globalBottomLeft, globalTopLeft, localTopLeft, localBottomLeft };
        struct Row {
            Value value;
            QStringView rawValue;
        };
        static constexpr Row table[] = {
            {globalBottomLeft, u"globalBottomLeft"},
            {globalTopLeft, u"globalTopLeft"},
            {localTopLeft, u"localTopLeft"},
            {localBottomLeft, u"localBottomLeft"},
        };
        ORVIX_RAW_ENUM(RangeSpace)
    };

    class CursorError : public Error {
    public:
        // noAnswer: the lookup did not end within the read deadline.
        enum class Kind { noFocusedElement, attributeUnavailable, noAnswer };
        explicit CursorError(Kind kind) : m_kind(kind) { }
        Kind kind() const { return m_kind; }
        QString errorDescription() const override;

    private:
        Kind m_kind;
    };

    // `developerLogPath` names the developer log (defaultDeveloperLogPath() in the application); its folder is
    // never created, so the log is written only where a developer made that folder.
    TextCursorPositionService(DesktopAccessibility& accessibility, ScreenProvider& screens, QString developerLogPath);

    // "orvix/orvix-dev.log" in the XDG state folder ($XDG_STATE_HOME, else ~/.local/state).
    static QString defaultDeveloperLogPath();
    // The developer log moves aside to "<path>.1" once it has reached this size.
    static constexpr qint64 developerLogRotationBytes = 1024 * 1024;

    void setReadDeadline(std::chrono::milliseconds deadline) { m_readDeadline = deadline; }

    // Throws CursorError.
    QCoro::Task<QRectF> caretRect();
    // The lookup itself, which waits for the focused application: on the reading thread, or in a test.
    QRectF readCaretRect();
    std::shared_ptr<Element> focusedElement();
    std::shared_ptr<Element> resolveTextElement(const std::shared_ptr<Element>& element);
    void logFocusedElementDiagnostics(Element& element);

    // Range geometry.
    void writeDevLog(const QString& message);
    std::optional<QRectF> boundsForRange(qint64 location, qint64 length, Element& element);
    std::optional<QRectF> screenFrame(const QRectF& rect);
    std::optional<RangeSpace> detectRangeSpace(
        Element& element, const QRectF& elementFrame, const std::optional<QRectF>& screenFrame);
    QRectF convertRangeRect(const QRectF& rect, Element& element);
    std::optional<QRectF> normalizedBoundsForRange(qint64 location, qint64 length, Element& element);

    // Whether bounds read for the selection or the caret can be where the text is: wholly on one screen (a pixel of
    // slack), their middle inside the focused element's frame and no larger than it (a few pixels of slack), where
    // each is known. Some applications report a one-line selection wider than the screen, or lines away from it.
    static bool isPlausibleTextBounds(
        const QRectF& rect, const std::optional<QRectF>& elementFrame, const QList<QRectF>& screens);

    // "(x, y, width, height)", as rectangles are written in the logs.
    static QString describe(const QRectF& rect);
    static QString describe(const std::optional<QRectF>& rect);

private:
    std::optional<QRectF> adjacentCharacterRect(qint64 location, Element& element);
    std::optional<QRectF> selectedRangeStrategy(Element& element);
    std::optional<QRectF> insertionPointStrategy(Element& element);
    QRectF elementPositionStrategy(Element& element);
    std::shared_ptr<Element> findTextDescendant(
        const QList<std::shared_ptr<Element>>& children, int depth, int maxDepth);

    struct Displays {
        QList<DisplayInfo> all;
        std::optional<DisplayInfo> main;
        QPointF pointer;
    };
    // The displays and the pointer of the running lookup, else as the screens tell them now.
    QList<DisplayInfo> lookupDisplays();
    QPointF lookupPointer();
    std::optional<QRectF> plausibleOrNone(const std::optional<QRectF>& rect, Element& element, const QString& strategy);
    // What a lookup on the reading thread hands back: the rectangle, or the error it ended with.
    struct LookupResult {
        QRectF rect;
        std::optional<CursorError::Kind> error;
    };
    std::function<LookupResult()> caretLookup(Displays displays);

    DesktopAccessibility& m_accessibility;
    ScreenProvider& m_screens;
    QString m_developerLogPath;
    std::chrono::milliseconds m_readDeadline = defaultReadDeadline;
    // The displays the running lookup took on the main thread; touched on the reading thread only, where lookups
    // run one at a time. Empty for a lookup called directly, which asks the screens.
    std::optional<Displays> m_lookupDisplays;
    Logger m_log{QStringLiteral("TextCursorPosition")};
    // Declared last: destroyed first, it waits for a lookup still running, which the accessibility layer bounds.
    DeadlineReadThread m_readThread;
};

} // namespace orvix
