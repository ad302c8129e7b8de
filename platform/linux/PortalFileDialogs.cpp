/*
 * Puts file questions to the desktop portal and hands them to another FileDialogs when the portal
 * does not take them. Each dialog method builds an option map, gives it to a PortalRequest of its
 * own and awaits that request's finished event. The request subscribes to the Response signal
 * before it sends the call, and ends in finish, reached from a failed call or from the signal.
 * Only the outcome unavailable leads to the fallback; a cancelled dialog gives an empty answer.
 */
#include "PortalFileDialogs.h"
#include "PortalRequest.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace orvix {

namespace {

const QString portalObjectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalFileChooser = QStringLiteral("org.freedesktop.portal.FileChooser");
const QString portalRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

Q_LOGGING_CATEGORY(portalLog, "com.brentavox.orvix.FileDialogs")

// The portal's paths are byte strings ending in a NUL.
QByteArray portalPathBytes(const QString& path)
{
    // Made absolute because the portal is another process, for which a path relative to this one's
    // working directory has no meaning.
    QByteArray bytes = QFile::encodeName(QDir(path).absolutePath());
    // The terminator QByteArray keeps by itself is not part of its size and would not be sent, so
    // one is added as data.
    bytes.append('\0');
    return bytes;
}

// The chosen local files, from the `uris` of a Response; a location that is no local file is left out.
QStringList chosenPaths(const QVariantMap& results)
{
    const QVariant uris = results.value(QStringLiteral("uris"));
    QStringList list = uris.toStringList();
    // A list still in its marshalled D-Bus form gives nothing through toStringList and is
    // extracted here instead.
    if (list.isEmpty() && uris.canConvert<QDBusArgument>())
        uris.value<QDBusArgument>() >> list;
    QStringList paths;
    for (const QString& text : std::as_const(list)) {
        const QUrl url(text);
        if (!url.isLocalFile()) {
            qCWarning(portalLog) << "The file chooser answered with a location that is no local file";
            continue;
        }
        paths.append(url.toLocalFile());
    }
    return paths;
}

// The filters option of a name filter, and the one chosen first; nothing for none.
void insertPortalFilters(QVariantMap& options, const QString& nameFilter)
{
    const QList<PortalFileFilter> filters = PortalFileFilter::fromNameFilter(nameFilter);
    if (filters.isEmpty())
        return;
    // QtDBus can marshal the filters inside the options only once their types are registered, so
    // this has to come before the call is sent.
    PortalFileFilter::registerTypes();
    options.insert(QStringLiteral("filters"), QVariant::fromValue(filters));
    options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filters.first()));
}

} // namespace

// Makes one filter of each part between double semicolons: "Audio (*.mp3 *.wav);;All (*)" gives
// Audio with two patterns and All with one. A part without brackets, such as "*.mp3", serves as
// both name and patterns. A part that yields no pattern is dropped, so an empty string gives an
// empty list.
QList<PortalFileFilter> PortalFileFilter::fromNameFilter(const QString& nameFilter)
{
    QList<PortalFileFilter> filters;
    const QStringList parts = nameFilter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString text = part.trimmed();
        // The last opening bracket starts the patterns, so a name may hold brackets of its own:
        // "Sound (raw) (*.pcm)" is named "Sound (raw)".
        const qsizetype open = text.lastIndexOf(QLatin1Char('('));
        PortalFileFilter filter;
        QString patterns;
        if (open > 0 && text.endsWith(QLatin1Char(')'))) {
            filter.name = text.left(open).trimmed();
            // The 2 stands for both brackets: in "Audio (*.wav)" open is 6 and the size 13, so
            // five characters from index 7 are taken, "*.wav".
            patterns = text.mid(open + 1, text.size() - open - 2);
        } else {
            filter.name = text;
            patterns = text;
        }
        for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            filter.patterns.append({0, pattern});
        if (filter.name.isEmpty())
            filter.name = patterns;
        if (!filter.patterns.isEmpty())
            filters.append(filter);
    }
    return filters;
}

void PortalFileFilter::registerTypes()
{
    // The initialiser of a local static runs once, even with several threads, so this may be
    // called before every request.
    static const bool registered = [] {
        qDBusRegisterMetaType<PortalFilePattern>();
        qDBusRegisterMetaType<QList<PortalFilePattern>>();
        qDBusRegisterMetaType<PortalFileFilter>();
        qDBusRegisterMetaType<QList<PortalFileFilter>>();
        return true;
    }();
    Q_UNUSED(registered);
}

// The order and types of the fields are the wire format; the reading operator has to mirror them.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilePattern& pattern)
{
    argument.beginStructure();
    argument << pattern.kind << pattern.pattern;
    argument.endStructure();
    return argument;
}

// The type registration needs both directions, so this exists even though the dialogs here only
// send filters.
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilePattern& pattern)
{
    argument.beginStructure();
    argument >> pattern.kind >> pattern.pattern;
    argument.endStructure();
    return argument;
}

// The patterns go out as an array nested in the structure, each written by the operator for
// PortalFilePattern.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFileFilter& filter)
{
    argument.beginStructure();
    argument << filter.name << filter.patterns;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFileFilter& filter)
{
    argument.beginStructure();
    argument >> filter.name >> filter.patterns;
    argument.endStructure();
    return argument;
}

PortalRequest::PortalRequest(QDBusConnection bus, QString service)
    : m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

PortalRequest::~PortalRequest()
{
    // A request dropped while still pending takes its signal subscription with it and does not
    // fire finished.
    stopListening();
}

// Sends one question and returns without waiting. The time-out covers only the portal's reply to
// the call, not the user's choice. Without a bus the request finishes before this returns, so
// callers read the outcome only after awaiting finished. The outcome is not set back to pending
// here, so each question needs a new object.
void PortalRequest::ask(
    const QString& method, quint64 parentWindow, const QString& title, QVariantMap options, int timeoutMs)
{
    if (!m_bus.isConnected()) {
        finish(Outcome::unavailable);
        return;
    }
    // The request object is /org/freedesktop/portal/desktop/request/SENDER/TOKEN, SENDER being this connection's
    // unique name without its colon and with its dots as underscores.
    const QString token = QStringLiteral("orvix_") + QUuid::createUuid().toString(QUuid::Id128);
    // A unique name of ":1.42" becomes "1_42".
    QString sender = m_bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    // Subscribed before the call goes out, so a Response that follows quickly is not missed.
    listen(portalObjectPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token);
    // The token lets the portal build the same path as the one listened to above.
    options.insert(QStringLiteral("handle_token"), token);

    QDBusMessage call = QDBusMessage::createMethodCall(m_service, portalObjectPath, portalFileChooser, method);
    // The window id is written in hexadecimal: 255 gives "x11:ff", and 0 gives an empty text for
    // no parent.
    const QString parent = parentWindow ? QStringLiteral("x11:") + QString::number(parentWindow, 16) : QString();
    call << parent << title << options;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, timeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answered) {
        answered->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *answered;
        // The Response may be handled before this reply. Listening again then would leave a
        // subscription on a finished request.
        if (m_outcome != Outcome::pending)
            return;
        if (!reply.isValid()) {
            // No portal, no file chooser in it, or no answer: the question goes to the fallback.
            qCInfo(portalLog).noquote() << "No desktop portal file chooser:" << reply.error().name();
            finish(Outcome::unavailable);
            return;
        }
        // Portals older than the handle token choose the path themselves.
        if (const QString handle = reply.value().path(); handle != m_requestPath)
            listen(handle);
    });
}

void PortalRequest::listen(const QString& requestPath)
{
    // The old subscription has to go before m_requestPath is overwritten, since that path is what
    // identifies it.
    stopListening();
    m_requestPath = requestPath;
    m_bus.connect(m_service, m_requestPath, portalRequestInterface, QStringLiteral("Response"), this,
        SLOT(response(uint, QVariantMap)));
}

void PortalRequest::stopListening()
{
    // An empty path means nothing is subscribed, which lets finish and the destructor both call
    // this.
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(m_service, m_requestPath, portalRequestInterface, QStringLiteral("Response"), this,
        SLOT(response(uint, QVariantMap)));
    m_requestPath.clear();
}

// Found at run time by the signature text in listen and stopListening; a change of name or
// parameters has to be made there too.
void PortalRequest::response(uint code, const QVariantMap& results)
{
    if (m_outcome != Outcome::pending)
        return;
    // 0: chosen, 1: cancelled by the user, 2: ended some other way.
    if (code == 0) {
        m_paths = chosenPaths(results);
        // A choice without a single local file has no path to give and so counts as cancelled.
        std::optional<QString> path = m_paths.isEmpty() ? std::nullopt : std::optional<QString>(m_paths.first());
        // The order in which these arguments are evaluated does not matter, as an optional that
        // was moved from still reports that it holds a value.
        finish(path ? Outcome::chosen : Outcome::cancelled, std::move(path));
        return;
    }
    if (code != 1)
        qCWarning(portalLog) << "The file chooser ended without an answer:" << code;
    // An abnormal end counts as cancelled, not unavailable, so the user who already saw a dialog
    // is not asked again by the fallback.
    finish(Outcome::cancelled);
}

// The only way out of pending. Outcome and path are stored before the event fires, because the
// code awaiting it reads them on resuming and may then destroy this request; nothing that touches
// members should follow the firing.
void PortalRequest::finish(Outcome outcome, std::optional<QString> path)
{
    stopListening();
    m_outcome = outcome;
    m_path = std::move(path);
    finished.fire();
}

// The fallback is held by reference and has to outlive this object and its running dialogs.
PortalFileDialogs::PortalFileDialogs(FileDialogs& fallback, QDBusConnection bus, QString service)
    : m_fallback(fallback)
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
}

// The request is taken by value, so it lives in the coroutine's frame and can still be passed to
// the fallback after the wait.
QCoro::Task<std::optional<QString>> PortalFileDialogs::saveFile(SaveFileRequest request)
{
    QVariantMap options{{QStringLiteral("modal"), true}};
    if (!request.suggestedName.isEmpty())
        options.insert(QStringLiteral("current_name"), request.suggestedName);
    if (!request.folder.isEmpty())
        options.insert(QStringLiteral("current_folder"), portalPathBytes(request.folder));
    insertPortalFilters(options, request.nameFilter);
    // Owned by the coroutine's frame, so the subscription lasts until the answer has been read and
    // ends with the coroutine.
    const auto question = std::make_unique<PortalRequest>(m_bus, m_service);
    question->ask(
        QStringLiteral("SaveFile"), request.parentWindow, request.title, options, int(requestTimeout.count()));
    WakeUp finished = question->finished;
    co_await finished;
    if (question->outcome() == PortalRequest::Outcome::unavailable) {
        QCoro::Task<std::optional<QString>> fallback = m_fallback.saveFile(request);
        const std::optional<QString> path = co_await std::move(fallback);
        co_return path;
    }
    // Empty after a cancel, which the caller sees as no file.
    const std::optional<QString> path = question->path();
    co_return path;
}

QCoro::Task<std::optional<QString>> PortalFileDialogs::chooseFolder(ChooseFolderRequest request)
{
    // Only the first path of an answer is returned, so a choice of several folders is switched
    // off.
    QVariantMap options{
        {QStringLiteral("modal"), true}, {QStringLiteral("directory"), true}, {QStringLiteral("multiple"), false}};
    if (!request.folder.isEmpty())
        options.insert(QStringLiteral("current_folder"), portalPathBytes(request.folder));
    const auto question = std::make_unique<PortalRequest>(m_bus, m_service);
    question->ask(
        QStringLiteral("OpenFile"), request.parentWindow, request.title, options, int(requestTimeout.count()));
    WakeUp finished = question->finished;
    co_await finished;
    // The fallback gets the unchanged request, not the portal's options.
    if (question->outcome() == PortalRequest::Outcome::unavailable) {
        QCoro::Task<std::optional<QString>> fallback = m_fallback.chooseFolder(request);
        const std::optional<QString> path = co_await std::move(fallback);
        co_return path;
    }
    const std::optional<QString> path = question->path();
    co_return path;
}

QCoro::Task<QStringList> PortalFileDialogs::chooseFiles(ChooseFilesRequest request)
{
    QVariantMap options{{QStringLiteral("modal"), true}, {QStringLiteral("multiple"), true}};
    // The filters only guide the user: what is not audio or video is still refused by the caller, with a reason.
    insertPortalFilters(options, request.nameFilter);
    if (!request.folder.isEmpty())
        options.insert(QStringLiteral("current_folder"), portalPathBytes(request.folder));
    const auto question = std::make_unique<PortalRequest>(m_bus, m_service);
    question->ask(
        QStringLiteral("OpenFile"), request.parentWindow, request.title, options, int(requestTimeout.count()));
    WakeUp finished = question->finished;
    co_await finished;
    if (question->outcome() == PortalRequest::Outcome::unavailable) {
        QCoro::Task<QStringList> fallback = m_fallback.chooseFiles(request);
        const QStringList paths = co_await std::move(fallback);
        co_return paths;
    }
    // The whole list is returned here, not just the first path; a cancel gives an empty list.
    const QStringList paths = question->outcome() == PortalRequest::Outcome::chosen ? question->paths() : QStringList();
    co_return paths;
}

} // namespace orvix
