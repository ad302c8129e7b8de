#pragma once

#include "DeadlineReadThread.h"
#include "DesktopAccessibility.h"
#include "dictation/ApplicationContext.h"
#include "logging/AppLogger.h"

#include <QCoroTask>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>

#include <chrono>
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
//
// Reading another application's accessibility tree or selection means waiting for that application to
// answer, and a hung one never does. So the reads run on a thread of the service's own, one after the
// other, and the caller awaits each for at most the read deadline: past it the answer is "nothing" (no
// context, no snapshot, an empty probe) and the caller goes on without. A read still stuck there only
// delays the reads queued behind it, and a queued read whose caller has given up is never started. The
// applications behind the elements are named on the main thread, where the application monitor lives.
class ContextGathererService : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;
    using Element = DesktopAccessibility::Element;
    // How deep below the focused element a text input is looked for.
    static constexpr int descendantSearchDepth = 6;
    // How long a caller waits for an answer from another application.
    static constexpr std::chrono::milliseconds defaultReadDeadline{2000};

    ContextGathererService(DesktopAccessibility& accessibility, ActiveApplicationMonitor& applications,
        Pasteboard& pasteboard, Clock now = {}, QObject* parent = nullptr);
    ~ContextGathererService() override;

    std::optional<ApplicationContext> lastContext() const { return m_lastContext; }
    std::optional<FrontmostApplicationInfo> lastFrontmostApplication() const { return m_lastFrontmostApplication; }

    void setReadDeadline(std::chrono::milliseconds deadline) { m_readDeadline = deadline; }
    // Reads whose callers still wait for them (within their deadline).
    int readsInFlight() const { return m_readsInFlight; }

    QCoro::Task<ApplicationContext> gatherContext(bool includeSelectedText, bool includeFocusedInput);
    // The selection of the focused element, else the primary selection when the application in front holds
    // it (a selection made long ago in another application is not what the user is working on); nothing
    // when empty.
    QCoro::Task<std::optional<QString>> fetchSelectedText();
    // Our paste has replaced the selected text: the primary selection its application goes on holding is no
    // longer the selection, until that application claims a new one.
    void forgetPastedOverSelection();
    void refreshFrontmostApplication();
    void startObservingFrontmostApplication();
    void stopObservingFrontmostApplication();

    // The element's text and selection when it is a text input, even an empty one.
    static std::optional<std::pair<QString, std::optional<TextRange>>> readableTextInput(Element& element);
    // The focused field's text and selection; nothing when there is none or the deadline passed.
    QCoro::Task<std::optional<FocusedInputSnapshot>> captureFocusedInputSnapshot();
    static bool isNonTextRole(const std::optional<QString>& role);
    // What has the focus; an empty probe when nothing has, or the deadline passed.
    QCoro::Task<FocusedTextTargetProbe> captureFocusedTextTargetProbe();

    // What the reads find, with the process behind the element in place of its application's name.
    struct FocusedInputReading {
        FocusedInputSnapshot snapshot;
        std::optional<qint64> pid;
    };
    struct ProbeReading {
        FocusedTextTargetProbe probe;
        std::optional<qint64> pid;
    };
    // The reads themselves, which wait for the other application: on the service's thread only.
    static std::optional<FocusedInputReading> readFocusedInput(DesktopAccessibility& accessibility);
    // Breadth first, each element once, down to `maxDepth` levels; the start element itself is not tested.
    static std::optional<FocusedInputReading> searchDescendantsForTextInput(
        const std::shared_ptr<Element>& start, int maxDepth);
    static ProbeReading readFocusedTextTargetProbe(DesktopAccessibility& accessibility);
    static std::optional<QString> readFocusedSelection(DesktopAccessibility& accessibility);

signals:
    void lastContextChanged();
    void lastFrontmostApplicationChanged();

private:
    void setLastFrontmostApplication(std::optional<FrontmostApplicationInfo> info);
    FrontmostApplicationInfo infoOf(const std::optional<RunningApplication>& application) const;
    QDateTime now() const;
    std::optional<QString> bundleIdentifierOf(std::optional<qint64> pid) const;
    // Runs `read` on the service's thread; nothing when it has not answered by the deadline.
    template <typename T>
    QCoro::Task<std::optional<T>> readOffMainThread(std::function<T()> read, QDeadlineTimer deadline);
    QCoro::Task<std::optional<QString>> fetchSelectedText(QDeadlineTimer deadline);
    QCoro::Task<std::optional<FocusedInputSnapshot>> captureFocusedInputSnapshot(QDeadlineTimer deadline);

    DesktopAccessibility& m_accessibility;
    ActiveApplicationMonitor& m_applications;
    Pasteboard& m_pasteboard;
    Clock m_now;
    Logger m_log{QStringLiteral("ContextGathererService")};
    std::optional<ApplicationContext> m_lastContext;
    std::optional<FrontmostApplicationInfo> m_lastFrontmostApplication;
    QMetaObject::Connection m_frontmostAppObserver;
    std::chrono::milliseconds m_readDeadline = defaultReadDeadline;
    int m_readsInFlight = 0;
    // Declared last: destroyed first, it waits for a read still running, which the accessibility layer bounds.
    DeadlineReadThread m_readThread;
};

} // namespace orvix
