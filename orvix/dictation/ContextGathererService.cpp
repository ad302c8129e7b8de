#include "dictation/ContextGathererService.h"

#include "ActiveApplicationMonitor.h"
#include "Pasteboard.h"

#include <QElapsedTimer>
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

ApplicationContext ContextGathererService::gatherContext(bool includeSelectedText, bool includeFocusedInput)
{
    m_log.debug(QStringLiteral("Starting context gathering..."));
    QElapsedTimer elapsed;
    elapsed.start();
    ApplicationContext context;
    std::optional<RunningApplication> current;
    bool askedCurrent = false;
    const auto currentApplication = [&]() -> const std::optional<RunningApplication>& {
        if (!askedCurrent) {
            current = m_applications.frontmostApplication();
            askedCurrent = true;
        }
        return current;
    };
    context.bundleIdentifier = m_lastFrontmostApplication ? m_lastFrontmostApplication->bundleIdentifier : std::nullopt;
    if (!context.bundleIdentifier && currentApplication())
        context.bundleIdentifier = currentApplication()->bundleIdentifier;
    context.applicationName = m_lastFrontmostApplication ? m_lastFrontmostApplication->applicationName : std::nullopt;
    if (!context.applicationName && currentApplication())
        context.applicationName = currentApplication()->name;
    m_log.debug(QStringLiteral("Current app: %1 (%2)")
                    .arg(context.applicationName.value_or(QStringLiteral("Unknown")),
                        context.bundleIdentifier.value_or(QStringLiteral("unknown"))));
    if (includeSelectedText)
        context.selectedText = fetchSelectedText();
    if (includeFocusedInput) {
        if (const auto snapshot = captureFocusedInputSnapshot()) {
            context.focusedInputText = snapshot->text;
            context.focusedInputSelectionRange = snapshot->selectionRange;
        }
    }
    context.timestamp = now();
    m_log.info(QStringLiteral("Context gathered in %1s - hasContext: %2")
                   .arg(double(elapsed.nsecsElapsed()) / 1e9, 0, 'f', 3)
                   .arg(context.hasContext() ? "true" : "false"));
    m_lastContext = context;
    emit lastContextChanged();
    return context;
}

std::optional<QString> ContextGathererService::fetchSelectedText()
{
    m_log.debug(QStringLiteral("Attempting to get selected text..."));
    std::optional<QString> selected;
    if (const auto element = focusedElement()) {
        const auto range = element->selectedTextRange();
        const auto text = range && range->length > 0 ? element->stringValue() : std::nullopt;
        if (text && range->location + range->length <= text->size())
            selected = text->mid(range->location, range->length);
    }
    if (!selected || selected->isEmpty())
        selected = m_pasteboard.primarySelection();
    if (!selected || selected->isEmpty()) {
        m_log.debug(QStringLiteral("No text currently selected"));
        return std::nullopt;
    }
    // The length only: a selection can be anything the user is working on.
    m_log.info(QStringLiteral("Retrieved selected text (%1 chars)").arg(selected->size()));
    return selected;
}

std::shared_ptr<DesktopAccessibility::Element> ContextGathererService::focusedElement()
{
    return m_accessibility.focusedAccessible();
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

std::optional<QString> ContextGathererService::owningBundleIdentifier(Element& element)
{
    const std::optional<qint64> pid = element.processId();
    if (!pid || *pid <= 0)
        return std::nullopt;
    const auto application = m_applications.application(*pid);
    return application ? application->bundleIdentifier : std::nullopt;
}

std::optional<FocusedInputSnapshot> ContextGathererService::searchDescendantsForTextInput(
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
                return FocusedInputSnapshot{input->first, input->second, owningBundleIdentifier(*element)};
        }
        for (auto& child : element->children())
            queue.emplace_back(std::move(child), depth + 1);
    }
    return std::nullopt;
}

std::optional<FocusedInputSnapshot> ContextGathererService::captureFocusedInputSnapshot()
{
    const std::shared_ptr<Element> focused = focusedElement();
    if (!focused)
        return std::nullopt;
    if (auto input = readableTextInput(*focused))
        return FocusedInputSnapshot{input->first, input->second, owningBundleIdentifier(*focused)};
    return searchDescendantsForTextInput(focused, descendantSearchDepth);
}

bool ContextGathererService::isNonTextRole(const std::optional<QString>& role)
{
    static const QSet<QString> roles{"AXButton", "AXCheckBox", "AXImage", "AXLink", "AXMenuButton", "AXMenuItem",
        "AXPopUpButton", "AXRadioButton", "AXRow", "AXScrollArea", "AXSlider", "AXStaticText", "AXTabGroup",
        "AXToolbar"};
    return role && roles.contains(*role);
}

FocusedTextTargetProbe ContextGathererService::captureFocusedTextTargetProbe()
{
    FocusedTextTargetProbe probe;
    const std::shared_ptr<Element> focused = focusedElement();
    if (!focused)
        return probe;
    probe.hasFocusedElement = true;
    probe.role = focused->role();
    probe.subrole = focused->subrole();
    probe.hasSelectedTextRangeAttribute = focused->selectedTextRange().has_value();
    probe.hasReadableStringValue = focused->stringValue().has_value();
    probe.hasSettableValueAttribute = focused->isValueSettable().value_or(false);
    probe.bundleIdentifier = owningBundleIdentifier(*focused);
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
    return probe;
}

} // namespace orvix
