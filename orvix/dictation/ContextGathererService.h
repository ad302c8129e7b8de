#pragma once

#include "AppLogger.h"
#include "DesktopAccessibility.h"
#include "dictation/ApplicationContext.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvix {

class ActiveApplicationMonitor;
class Pasteboard;
struct RunningApplication;

// What the user was looking at when a dictation or a writing tool starts: the application in front (the
// one activated last, this one included), its selected text, and the focused field's text with its
// selection. Also answers whether the focused element looks like a place where text can land. Every read
// is live; main thread only. Log lines give the lengths of texts, never the texts.
class ContextGathererService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using Element = DesktopAccessibility::Element;
    // How deep below the focused element a text input is looked for.
    static constexpr int descendantSearchDepth = 6;

    ContextGathererService(DesktopAccessibility& accessibility, ActiveApplicationMonitor& applications,
        Pasteboard& pasteboard, Clock now = {}, QObject* parent = nullptr);
    ~ContextGathererService() override;

    std::optional<ApplicationContext> lastContext() const { return m_lastContext; }
    std::optional<FrontmostApplicationInfo> lastFrontmostApplication() const { return m_lastFrontmostApplication; }

    ApplicationContext gatherContext(bool includeSelectedText, bool includeFocusedInput);
    // The selection of the focused element, else the primary selection; nothing when empty.
    std::optional<QString> fetchSelectedText();
    void refreshFrontmostApplication();
    void startObservingFrontmostApplication();
    void stopObservingFrontmostApplication();

    std::shared_ptr<Element> focusedElement();
    // The element's text and selection when it is a text input, even an empty one.
    std::optional<std::pair<QString, std::optional<TextRange>>> readableTextInput(Element& element);
    std::optional<QString> owningBundleIdentifier(Element& element);
    // Breadth first, each element once, down to `maxDepth` levels; the start element itself is not tested.
    std::optional<FocusedInputSnapshot> searchDescendantsForTextInput(
        const std::shared_ptr<Element>& start, int maxDepth);
    std::optional<FocusedInputSnapshot> captureFocusedInputSnapshot();
    static bool isNonTextRole(const std::optional<QString>& role);
    FocusedTextTargetProbe captureFocusedTextTargetProbe();

signals:
    void lastContextChanged();
    void lastFrontmostApplicationChanged();

private:
    void setLastFrontmostApplication(std::optional<FrontmostApplicationInfo> info);
    FrontmostApplicationInfo infoOf(const std::optional<RunningApplication>& application) const;
    QDateTime now() const;

    DesktopAccessibility& m_accessibility;
    ActiveApplicationMonitor& m_applications;
    Pasteboard& m_pasteboard;
    Clock m_now;
    Logger m_log{QStringLiteral("ContextGathererService")};
    std::optional<ApplicationContext> m_lastContext;
    std::optional<FrontmostApplicationInfo> m_lastFrontmostApplication;
    QMetaObject::Connection m_frontmostAppObserver;
};

} // namespace orvix
