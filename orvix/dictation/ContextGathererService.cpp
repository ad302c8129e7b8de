#include "dictation/ContextGathererService.h"

#include "ActiveApplicationMonitor.h"
#include "Pasteboard.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QSet>

#include <deque>

namespace orvix {

namespace {

bool isTextRole(const std::optional<QString>& role)
{
    static const QSet<QString> roles{"AXTextArea", "AXTextField", "AXSearchField", "AXComboBox"};
    return role && roles.contains(*role);
}

} // namespace

ContextGathererService::ContextGathererService(DesktopAccessibility& accessibility,
    ActiveApplicationMonitor& applications, Pasteboard& pasteboard, Clock now, QObject* parent)
    : QObject(parent)
    , m_accessibility(accessibility)
    , m_applications(applications)
    , m_pasteboard(pasteboard)
    , m_now(std::move(now))
{
    m_log.debug(QStringLiteral("ContextGathererService initialized"));
    startObservingFrontmostApplication();
}

ContextGathererService::~ContextGathererService()
{
    stopObservingFrontmostApplication();
}

QDateTime ContextGathererService::now() const
{
    return m_now ? m_now() : QDateTime::currentDateTimeUtc();
}

FrontmostApplicationInfo ContextGathererService::infoOf(const std::optional<RunningApplication>& application) const
{
    if (!application)
        return {std::nullopt, std::nullopt, std::nullopt, now()};
    return {application->bundleIdentifier, application->name, qint32(application->processIdentifier), now()};
}

void ContextGathererService::setLastFrontmostApplication(std::optional<FrontmostApplicationInfo> info)
{
    if (m_lastFrontmostApplication == info)
        return;
    m_lastFrontmostApplication = std::move(info);
    emit lastFrontmostApplicationChanged();
}

void ContextGathererService::startObservingFrontmostApplication()
{
    if (m_frontmostAppObserver)
        return;
    // Every activation counts, this application's own included.
    m_frontmostAppObserver = connect(&m_applications, &ActiveApplicationMonitor::applicationActivated, this,
        [this](const std::optional<RunningApplication>& application) {
            setLastFrontmostApplication(infoOf(application));
        });
    QMetaObject::invokeMethod(this, &ContextGathererService::refreshFrontmostApplication, Qt::QueuedConnection);
}

void ContextGathererService::stopObservingFrontmostApplication()
{
    if (m_frontmostAppObserver) {
        disconnect(m_frontmostAppObserver);
        m_frontmostAppObserver = {};
    }
}

void ContextGathererService::refreshFrontmostApplication()
{
    const std::optional<RunningApplication> application = m_applications.frontmostApplication();
    if (!application)
        setLastFrontmostApplication(std::nullopt);
    else
        setLastFrontmostApplication(infoOf(application));
}

template <typename T>
QCoro::Task<std::optional<T>> ContextGathererService::readOffMainThread(
    std::function<T()> read, QDeadlineTimer deadline)
{
    QPointer<ContextGathererService> alive(this);
    ++m_readsInFlight;
    QCoro::Task<std::optional<T>> answer = m_readThread.read<T>(std::move(read), deadline);
    std::optional<T> value = co_await std::move(answer);
    if (alive)
        --m_readsInFlight;
    co_return value;
}

std::optional<QString> ContextGathererService::bundleIdentifierOf(std::optional<qint64> pid) const
{
    if (!pid || *pid <= 0)
        return std::nullopt;
    const auto application = m_applications.application(*pid);
    return application ? application->bundleIdentifier : std::nullopt;
}

QCoro::Task<ApplicationContext> ContextGathererService::gatherContext(
    bool includeSelectedText, bool includeFocusedInput)
{
    QPointer<ContextGathererService> alive(this);
    m_log.debug(QStringLiteral("Starting context gathering..."));
    QElapsedTimer elapsed;
    elapsed.start();
    // One deadline for the whole context: an application that does not answer costs it once.
    const QDeadlineTimer deadline(m_readDeadline);
    ApplicationContext context;
    context.bundleIdentifier = m_lastFrontmostApplication ? m_lastFrontmostApplication->bundleIdentifier : std::nullopt;
    context.applicationName = m_lastFrontmostApplication ? m_lastFrontmostApplication->applicationName : std::nullopt;
    if (!context.bundleIdentifier || !context.applicationName) {
        if (const std::optional<RunningApplication> current = m_applications.frontmostApplication()) {
            if (!context.bundleIdentifier)
                context.bundleIdentifier = current->bundleIdentifier;
            if (!context.applicationName)
                context.applicationName = current->name;
        }
    }
    m_log.debug(QStringLiteral("Current app: %1 (%2)")
                    .arg(context.applicationName.value_or(QStringLiteral("Unknown")),
                        context.bundleIdentifier.value_or(QStringLiteral("unknown"))));
    if (includeSelectedText) {
        QCoro::Task<std::optional<QString>> selecting = fetchSelectedText(deadline);
        context.selectedText = co_await std::move(selecting);
        if (!alive)
            co_return context;
    }
    if (includeFocusedInput) {
        QCoro::Task<std::optional<FocusedInputSnapshot>> capturing = captureFocusedInputSnapshot(deadline);
        const std::optional<FocusedInputSnapshot> snapshot = co_await std::move(capturing);
        if (snapshot) {
            context.focusedInputText = snapshot->text;
            context.focusedInputSelectionRange = snapshot->selectionRange;
        }
        if (!alive)
            co_return context;
    }
    context.timestamp = now();
    m_log.info(QStringLiteral("Context gathered in %1s - hasContext: %2")
                   .arg(double(elapsed.nsecsElapsed()) / 1e9, 0, 'f', 3)
                   .arg(context.hasContext() ? "true" : "false"));
    m_lastContext = context;
    emit lastContextChanged();
    co_return context;
}

std::optional<QString> ContextGathererService::readFocusedSelection(DesktopAccessibility& accessibility)
{
    const std::shared_ptr<Element> element = accessibility.focusedAccessible();
    if (!element)
        return std::nullopt;
    const auto range = element->selectedTextRange();
    const auto text = range && range->length > 0 ? element->stringValue() : std::nullopt;
    if (text && range->location + range->length <= text->size())
        return text->mid(range->location, range->length);
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> ContextGathererService::fetchSelectedText()
{
    return fetchSelectedText(QDeadlineTimer(m_readDeadline));
}

QCoro::Task<std::optional<QString>> ContextGathererService::fetchSelectedText(QDeadlineTimer deadline)
{
    QPointer<ContextGathererService> alive(this);
    m_log.debug(QStringLiteral("Attempting to get selected text..."));
    DesktopAccessibility* accessibility = &m_accessibility;
    QCoro::Task<std::optional<std::optional<QString>>> reading = readOffMainThread<std::optional<QString>>(
        std::bind(&ContextGathererService::readFocusedSelection, std::ref(*accessibility)), deadline);
    const std::optional<std::optional<QString>> focusedSelection = co_await std::move(reading);
    std::optional<QString> selected = focusedSelection.value_or(std::nullopt);
    if (!alive)
        co_return std::nullopt;
    if (!selected || selected->isEmpty()) {
        QCoro::Task<std::optional<Pasteboard::PrimarySelection>> asking
            = m_pasteboard.primarySelection(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime())));
        const std::optional<Pasteboard::PrimarySelection> primary = co_await std::move(asking);
        if (!alive)
            co_return std::nullopt;
        if (primary && primary->ownedByFocusedApplication)
            selected = primary->text;
        else if (primary && !primary->text.isEmpty())
            m_log.debug(
                QStringLiteral("Ignoring the primary selection: another application than the one in front holds it"));
    }
    if (!selected || selected->isEmpty()) {
        m_log.debug(QStringLiteral("No text currently selected"));
        co_return std::nullopt;
    }
    // The length only: a selection can be anything the user is working on.
    m_log.info(QStringLiteral("Retrieved selected text (%1 chars)").arg(selected->size()));
    co_return selected;
}

void ContextGathererService::forgetPastedOverSelection()
{
    m_pasteboard.setPrimarySelectionAside();
}

std::optional<std::pair<QString, std::optional<TextRange>>> ContextGathererService::readableTextInput(Element& element)
{
    const std::optional<QString> text = element.stringValue();
    if (!text)
        return std::nullopt;
    if (!text->isEmpty())
        return std::pair{*text, element.selectedTextRange()};
    const std::optional<TextRange> range = element.selectedTextRange();
    if (range || element.isValueSettable() == true || isTextRole(element.role()))
        return std::pair{*text, range};
    return std::nullopt;
}

std::optional<ContextGathererService::FocusedInputReading> ContextGathererService::searchDescendantsForTextInput(
    const std::shared_ptr<Element>& start, int maxDepth)
{
    std::deque<std::pair<std::shared_ptr<Element>, int>> queue{{start, 0}};
    QSet<QString> visited;
    while (!queue.empty()) {
        auto [element, depth] = std::move(queue.front());
        queue.pop_front();
        if (depth > maxDepth)
            continue;
        const QString identity = element->identity();
        if (visited.contains(identity))
            continue;
        visited.insert(identity);
        if (depth > 0 && element->selectedTextRange()) {
            if (auto input = readableTextInput(*element))
                return FocusedInputReading{{input->first, input->second, std::nullopt}, element->processId()};
        }
        for (auto& child : element->children())
            queue.emplace_back(std::move(child), depth + 1);
    }
    return std::nullopt;
}

std::optional<ContextGathererService::FocusedInputReading> ContextGathererService::readFocusedInput(
    DesktopAccessibility& accessibility)
{
    const std::shared_ptr<Element> focused = accessibility.focusedAccessible();
    if (!focused)
        return std::nullopt;
    if (auto input = readableTextInput(*focused))
        return FocusedInputReading{{input->first, input->second, std::nullopt}, focused->processId()};
    return searchDescendantsForTextInput(focused, descendantSearchDepth);
}

QCoro::Task<std::optional<FocusedInputSnapshot>> ContextGathererService::captureFocusedInputSnapshot()
{
    return captureFocusedInputSnapshot(QDeadlineTimer(m_readDeadline));
}

QCoro::Task<std::optional<FocusedInputSnapshot>> ContextGathererService::captureFocusedInputSnapshot(
    QDeadlineTimer deadline)
{
    QPointer<ContextGathererService> alive(this);
    DesktopAccessibility* accessibility = &m_accessibility;
    QCoro::Task<std::optional<std::optional<FocusedInputReading>>> reading
        = readOffMainThread<std::optional<FocusedInputReading>>(
            std::bind(&ContextGathererService::readFocusedInput, std::ref(*accessibility)), deadline);
    const std::optional<std::optional<FocusedInputReading>> read = co_await std::move(reading);
    if (!alive || !read)
        co_return std::nullopt;
    if (!*read)
        co_return std::nullopt;
    FocusedInputSnapshot snapshot = (*read)->snapshot;
    snapshot.bundleIdentifier = bundleIdentifierOf((*read)->pid);
    co_return snapshot;
}

bool ContextGathererService::isNonTextRole(const std::optional<QString>& role)
{
    static const QSet<QString> roles{"AXButton", "AXCheckBox", "AXImage", "AXLink", "AXMenuButton", "AXMenuItem",
        "AXPopUpButton", "AXRadioButton", "AXRow", "AXScrollArea", "AXSlider", "AXStaticText", "AXTabGroup",
        "AXToolbar"};
    return role && roles.contains(*role);
}

ContextGathererService::ProbeReading ContextGathererService::readFocusedTextTargetProbe(
    DesktopAccessibility& accessibility)
{
    ProbeReading reading;
    FocusedTextTargetProbe& probe = reading.probe;
    const std::shared_ptr<Element> focused = accessibility.focusedAccessible();
    if (!focused)
        return reading;
    probe.hasFocusedElement = true;
    probe.role = focused->role();
    probe.subrole = focused->subrole();
    probe.hasSelectedTextRangeAttribute = focused->selectedTextRange().has_value();
    probe.hasReadableStringValue = focused->stringValue().has_value();
    probe.hasSettableValueAttribute = focused->isValueSettable().value_or(false);
    reading.pid = focused->processId();
    using Classification = FocusedTextTargetProbe::Classification;
    if (probe.hasSettableValueAttribute || probe.hasSelectedTextRangeAttribute || probe.hasReadableStringValue)
        probe.classification = Classification::textTargetLike;
    else if (!probe.role)
        probe.classification = Classification::unknown;
    else if (isTextRole(probe.role))
        probe.classification = Classification::textTargetLike;
    else if (isNonTextRole(probe.role))
        probe.classification = Classification::notTextTargetLike;
    else
        probe.classification = Classification::unknown;
    return reading;
}

QCoro::Task<FocusedTextTargetProbe> ContextGathererService::captureFocusedTextTargetProbe()
{
    QPointer<ContextGathererService> alive(this);
    DesktopAccessibility* accessibility = &m_accessibility;
    QCoro::Task<std::optional<ProbeReading>> reading = readOffMainThread<ProbeReading>(
        std::bind(&ContextGathererService::readFocusedTextTargetProbe, std::ref(*accessibility)),
        QDeadlineTimer(m_readDeadline));
    const std::optional<ProbeReading> read = co_await std::move(reading);
    if (!alive || !read)
        co_return FocusedTextTargetProbe{};
    FocusedTextTargetProbe probe = read->probe;
    probe.bundleIdentifier = bundleIdentifierOf(read->pid);
    co_return probe;
}

} // namespace orvix
