/*
 * A link, whether given as text or read from the user's selection, ends in summarizeURL, which
 * either refuses it with a message or hands it to the summarize callback. SummarizerBusService
 * turns the returned optional into a D-Bus answer: a message becomes an error, std::nullopt an
 * empty reply. Reading the primary selection is asynchronous, so both coroutines hold a QPointer
 * to their object and test it after the wait, before they touch a member.
 */
#include "intake/SummarizationServiceProvider.h"

#include "account/HTTPErrorMessage.h"
#include "intake/LinkSummaryInput.h"
#include "shell/AppState.h"
#include "shell/LogCategories.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QPointer>

namespace orvix {

SummarizationServiceProvider::SummarizationServiceProvider(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
{
}

QString SummarizationServiceProvider::noValidURLMessage()
{
    return QStringLiteral("No valid URL found in the selection. ") + HTTPErrorMessage::userFacingMessage(400);
}

std::optional<QUrl> SummarizationServiceProvider::urlFromSelection(const std::optional<QString>& primary,
    const QList<Pasteboard::Item>& clipboard, const std::optional<QString>& clipboardText)
{
    // A primary selection with any visible text settles the matter: when no link comes out of it,
    // the result is std::nullopt and the clipboard is not consulted.
    if (primary && !primary->trimmed().isEmpty())
        return LinkSummaryInput::normalizedURL(*primary);
    for (const Pasteboard::Item& item : clipboard) {
        for (const Pasteboard::Representation& representation : item.representations) {
            if (representation.typeIdentifier != QLatin1String("text/uri-list"))
                continue;
            // A URI list: one link a line, comments after '#'.
            for (const QByteArray& line : representation.data.split('\n')) {
                const QString entry = QString::fromUtf8(line).trimmed();
                if (entry.isEmpty() || entry.startsWith(QLatin1Char('#')))
                    continue;
                if (std::optional<QUrl> url = LinkSummaryInput::normalizedURL(entry))
                    return url;
                // Only the first real entry of a list counts. For "# note", "", "bad", "good" the
                // first two are skipped, and if "bad" gives no link the loop stops before "good";
                // later representations and items are still tried, then the plain text.
                break;
            }
        }
    }
    if (clipboardText)
        return LinkSummaryInput::normalizedURL(*clipboardText);
    return std::nullopt;
}

// Returns the failure's message, or std::nullopt once the summary is started. The null test comes
// first because the other two dereference the optional.
std::optional<QString> SummarizationServiceProvider::summarizeURL(const std::optional<QUrl>& url)
{
    // Any process of the session may ask: only web addresses go on, never a local file or another scheme.
    if (!url || !LinkSummaryInput::isWebAddress(*url) || url->toString().size() > LinkSummaryInput::maximumLength) {
        const QString message = noValidURLMessage();
        serviceLog().error(message);
        return message;
    }
    // The activation that may follow the request must not bring the main window up.
    m_deps.appState.beginMainWindowActivationSuppression(
        m_deps.isMainWindowVisible ? m_deps.isMainWindowVisible() : false);
    // This callback must be set, whereas isMainWindowVisible may be empty and then counts as
    // false.
    m_deps.summarize(*url);
    serviceLog().info(
        QStringLiteral("✅ Summarization service invoked for %1").arg(LinkSummaryInput::loggableURL(*url)));
    return std::nullopt;
}

std::optional<QString> SummarizationServiceProvider::summarizeText(const QString& text)
{
    return summarizeURL(LinkSummaryInput::normalizedURL(text));
}

QCoro::Task<std::optional<QString>> SummarizationServiceProvider::summarizeSelection()
{
    QPointer<SummarizationServiceProvider> self(this);
    QCoro::Task<std::optional<Pasteboard::PrimarySelection>> reading
        = m_deps.pasteboard.primarySelection(selectionDeadline);
    const std::optional<Pasteboard::PrimarySelection> primary = co_await std::move(reading);
    // With the provider gone, m_deps is gone too, so the coroutine ends without starting anything.
    if (!self)
        co_return std::nullopt;
    const std::optional<QUrl> url = urlFromSelection(primary ? std::optional<QString>(primary->text) : std::nullopt,
        m_deps.pasteboard.items(), m_deps.pasteboard.plainText());
    co_return summarizeURL(url);
}

SummarizerBusService::SummarizerBusService(SummarizationServiceProvider& provider, QObject* parent)
    : QObject(parent)
    , m_provider(provider)
{
}

SummarizerBusService::~SummarizerBusService()
{
    // Without a successful registration the path may belong to another object, so it is left
    // alone.
    if (m_registered)
        QDBusConnection::sessionBus().unregisterObject(QString::fromLatin1(objectPath));
}

bool SummarizerBusService::registerOnSessionBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // Slots are exported under their C++ names, so renaming Summarize would change the bus method
    // that callers use.
    m_registered = bus.registerObject(QString::fromLatin1(objectPath), this, QDBusConnection::ExportAllSlots);
    return m_registered;
}

void SummarizerBusService::Summarize(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        // The selection is read without holding the main thread; the caller's answer waits for it.
        setDelayedReply(true);
        // Dropping the task does not cancel a QCoro coroutine. The message is fetched here because
        // QDBusContext holds it only during the call, and passed by value so that the coroutine
        // keeps its own copy.
        QCoro::Task<void> answering = answerWithSelection(message());
        Q_UNUSED(answering);
        return;
    }
    if (const std::optional<QString> failure = m_provider.summarizeText(text))
        sendErrorReply(QString::fromLatin1(errorName), *failure);
}

QCoro::Task<void> SummarizerBusService::answerWithSelection(QDBusMessage call)
{
    QPointer<SummarizerBusService> self(this);
    QCoro::Task<std::optional<QString>> summarizing = m_provider.summarizeSelection();
    const std::optional<QString> failure = co_await std::move(summarizing);
    if (!self)
        co_return;
    // The delayed reply switched off Qt's automatic answer, so success needs an explicit empty
    // reply as well.
    const QDBusMessage reply
        = failure ? call.createErrorReply(QString::fromLatin1(errorName), *failure) : call.createReply();
    QDBusConnection::sessionBus().send(reply);
}

} // namespace orvix
