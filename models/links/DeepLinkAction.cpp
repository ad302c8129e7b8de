/*
 * Translates between link text and DeepLinkAction values in both directions. from() checks the
 * length and scheme, separates the route from the query, and picks an action by comparing the
 * route with fixed texts; url() switches on the action's kind and puts host, path and query items
 * together again. The route and item names are spelled out in both functions, so a change to one
 * needs the same change in the other. Mode names are compared loosely by their letters and
 * numbers, because a link carries a name in lower case with hyphens for spaces.
 */
#include "links/DeepLinkAction.h"

#include "constants/ApplicationIdentifiers.h"

#include <QHash>

namespace orvix {

namespace {

// Both names are written out again with "://" in from(), where the prefixes are removed; a renamed
// scheme has to change there too.
const QString kScheme = QStringLiteral("orvix");
const QString kDevScheme = QStringLiteral("orvix-dev");

using QueryMap = QHash<QString, QString>;

bool isHexDigit(QChar c)
{
    return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// True when each "%" is followed by two digits of the code. "a%41" passes; "a%4" fails because the
// text ends too soon.
bool hasValidPercentEncoding(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('%'))
            continue;
        if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2]))
            return false;
        // Steps over the two digits just checked; the loop's own increment then moves past them.
        i += 2;
    }
    return true;
}

QString percentDecoded(QStringView text)
{
    // Decoding works on bytes, and only then is the result read as UTF-8, since one letter may
    // span several codes: "%C3%A9" is two bytes but the single letter "é".
    return QString::fromUtf8(QByteArray::fromPercentEncoding(text.toUtf8()));
}

// The query items of the link as a map: names and values percent-decoded (a
// "+" stays a "+"), an item without "=" maps to the empty text, the last of
// several items of one name wins. A link that cannot be taken apart gives none.
QueryMap queryMap(QStringView urlText)
{
    QueryMap map;
    const qsizetype question = urlText.indexOf(QLatin1Char('?'));
    if (question < 0)
        return map;
    QStringView query = urlText.mid(question + 1);
    const qsizetype hash = query.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        query = query.left(hash);
    // The whole link is tested, not just the query, so a bad "%" in the route also drops the
    // items. The action itself may still be recognized, then without its parameters.
    if (!hasValidPercentEncoding(urlText))
        return map;
    // Splitting comes before decoding, so an encoded "%26" or "%3D" inside a value is not taken
    // for a separator.
    for (QStringView item : query.split(QLatin1Char('&'))) {
        // Only the first "=" separates name from value: "token=a=b" gives "token" the value "a=b".
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals < 0)
            map.insert(percentDecoded(item), QString());
        else
            map.insert(percentDecoded(item.left(equals)), percentDecoded(item.mid(equals + 1)));
    }
    return map;
}

// Keeps an absent item apart from an empty one: "settings" gives no section, while
// "settings?section=" gives a section with empty text.
std::optional<QString> item(const QueryMap& map, const char* name)
{
    const auto it = map.constFind(QLatin1String(name));
    if (it == map.cend())
        return std::nullopt;
    return *it;
}

// Letters and numbers of a name, lower-cased and in canonical composition;
// combining marks stay with the letter they belong to.
QList<char32_t> lettersAndNumbers(const QString& name)
{
    QList<char32_t> kept;
    bool keepingCluster = false;
    // Composing after lower-casing makes "é" equal whether it came as one character or as "e" plus
    // an accent. Going through UCS-4 keeps characters outside the basic plane whole, so their
    // category is that of the character and not of half a surrogate pair.
    for (char32_t c : name.toLower().normalized(QString::NormalizationForm_C).toUcs4()) {
        const auto category = QChar::category(c);
        const bool isMark = category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining
            || category == QChar::Mark_Enclosing;
        // A mark follows the fate of the character before it: kept after a letter, dropped after a
        // space or at the start of the name.
        if (isMark) {
            if (keepingCluster)
                kept.append(c);
            continue;
        }
        keepingCluster = QChar::isLetterOrNumber(c);
        if (keepingCluster)
            kept.append(c);
    }
    return kept;
}

// Equal names, names equal once hyphens read as spaces, and names with the
// same letters and numbers all match; the last test takes in the first two.
bool modeNamesMatch(const QString& requested, const QString& candidate)
{
    // "Work-Notes 2" and "work notes 2" both reduce to "worknotes2" and so match.
    return lettersAndNumbers(requested) == lettersAndNumbers(candidate);
}

// Encodes everything but ASCII letters, digits, "-", ".", "_", "~" and the characters in keep, so
// "a&b=c" becomes "a%26b%3Dc" and stays one query value.
QString encodedComponent(const QString& text, const QByteArray& keep = {})
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding(keep));
}

} // namespace

QString orvixURLScheme(QStringView bundleIdentifier)
{
    // ".dev" may stand anywhere in the identifier, so one with a further suffix, such as
    // "app.dev.keyboard", selects the development scheme too.
    return bundleIdentifier.contains(QLatin1String(".dev")) ? kDevScheme : kScheme;
}

QString orvixURLScheme()
{
    return orvixURLScheme(OrvixBundleIdentifiers::current());
}

bool DeepLinkAction::StartDictationParameters::matchesModeName(const QString& candidate) const
{
    // Without a requested name no candidate matches.
    return modeName && modeNamesMatch(*modeName, candidate);
}

bool DeepLinkAction::SetModeParameters::matches(const QString& candidate) const
{
    // The name is the route's text, still percent-encoded as the link carried it: decoded once here, so that
    // a link built for a name with letters outside ASCII (or a "%") finds that mode again.
    return modeNamesMatch(percentDecoded(modeName), candidate);
}

DeepLinkAction DeepLinkAction::startDictation(std::optional<QString> from, std::optional<QString> modeId,
    std::optional<QString> modeName, bool autoStop, std::optional<QString> initiationSource,
    std::optional<QString> language)
{
    // Designated initializers must follow the order in which the members are declared.
    // selectedText is not among the arguments, so it keeps its default here.
    return startDictation(StartDictationParameters{
        .originAppBundleId = std::move(from),
        .modeId = std::move(modeId),
        .modeName = std::move(modeName),
        .autoStop = autoStop,
        .initiationSource = std::move(initiationSource),
        .language = std::move(language),
    });
}

DeepLinkAction DeepLinkAction::transcriptionDetail(const QUuid& transcriptionId)
{
    // QUuid writes lower-case digits, hence toUpper(). Wrapping the text in an optional selects
    // the overload that takes text, the one from() uses as well.
    return transcriptionDetail(std::optional(transcriptionId.toString(QUuid::WithoutBraces).toUpper()));
}

std::optional<DeepLinkAction> DeepLinkAction::from(const QString& urlText)
{
    // Counts UTF-16 units of the text while still encoded; a link of exactly maximumLength is
    // accepted.
    if (urlText.size() > maximumLength)
        return std::nullopt;
    const qsizetype colon = urlText.indexOf(QLatin1Char(':'));
    if (colon <= 0)
        return std::nullopt;
    const QStringView scheme = QStringView(urlText).left(colon);
    if (scheme != kScheme && scheme != kDevScheme)
        return std::nullopt;

    // The route is the text before the query with every occurrence of either
    // scheme prefix removed; it is not percent-decoded and keeps a fragment.
    QString route = urlText.left(urlText.indexOf(QLatin1Char('?')));
    // Only the form with "//" is stripped: "orvix:settings" passes the scheme test, but its route
    // keeps the scheme and matches nothing below.
    route.remove(QLatin1String("orvix-dev://"));
    route.remove(QLatin1String("orvix://"));
    const QueryMap query = queryMap(urlText);

    if (route == QLatin1String("prompt-editor"))
        return promptEditor(item(query, "promptId"));
    if (route == QLatin1String("settings"))
        return settings(item(query, "section"));
    if (route == QLatin1String("prompt-results"))
        return promptResults(PromptResultsParameters{item(query, "resultId")});
    if (route == QLatin1String("login-callback"))
        return loginCallback(LoginCallbackParameters{item(query, "token"), item(query, "error")});
    if (route == QLatin1String("transcription-modes"))
        return transcriptionModes(item(query, "modeId"));
    if (route == QLatin1String("transcription/detail"))
        return transcriptionDetail(item(query, "transcriptionId"));
    if (route == QLatin1String("enable-audio-session"))
        return enableAudioSession();
    if (route == QLatin1String("disable-audio-session"))
        return disableAudioSession();
    if (route == QLatin1String("create-mode"))
        return createMode();
    // Shared by the two start routes, which differ only in where the mode name comes from.
    // autoStop is true for the exact text "true"; a missing item, "1" or "True" gives false.
    auto startWithMode = [&](std::optional<QString> modeName) {
        return startDictation(StartDictationParameters{
            .originAppBundleId = item(query, "originAppBundleId"),
            .modeId = item(query, "modeId"),
            .modeName = std::move(modeName),
            .autoStop = item(query, "autoStop") == QStringLiteral("true"),
            .selectedText = item(query, "selectedText"),
            .initiationSource = item(query, "initiationSource"),
            .language = item(query, "language"),
        });
    };
    if (route == QLatin1String("dictation/start"))
        return startWithMode(item(query, "modeName"));
    if (route == QLatin1String("dictation/stop"))
        return stopDictation();
    if (route == QLatin1String("dictation/pause"))
        return pauseDictation();
    if (route == QLatin1String("dictation/resume"))
        return resumeDictation(item(query, "originAppBundleId"), item(query, "initiationSource"));
    if (route == QLatin1String("dictation/cancel"))
        return cancelDictation();

    static const QLatin1String setModePrefix("mode/set/");
    if (route.startsWith(setModePrefix))
        return setMode(route.mid(setModePrefix.size()));
    static const QLatin1String startModePrefix("dictation/start/mode/");
    if (route.startsWith(startModePrefix)) // a "modeName" item is ignored here
        return startWithMode(route.mid(startModePrefix.size()));
    return std::nullopt;
}

// An empty result means that url() could not form a valid link. FullyEncoded keeps the percent
// codes in place, so from() can split the text correctly.
QString DeepLinkAction::urlString() const
{
    const auto link = url();
    return link ? link->toString(QUrl::FullyEncoded) : QString();
}

std::optional<QUrl> DeepLinkAction::url(const QString& scheme) const
{
    QString host;
    QString path;
    QList<std::pair<const char*, std::optional<QString>>> items;
    // Each case reads the parameter type belonging to its kind and uses the pointer without a null
    // test, so kind and parameters must always be set together.
    switch (m_kind) {
    case Kind::promptEditor:
        host = "prompt-editor";
        items = {{"promptId", parametersAs<PromptEditorParameters>()->promptId}};
        break;
    case Kind::settings:
        host = "settings";
        items = {{"section", parametersAs<SettingsParameters>()->section}};
        break;
    case Kind::promptResults:
        host = "prompt-results";
        items = {{"resultId", parametersAs<PromptResultsParameters>()->resultId}};
        break;
    case Kind::loginCallback: {
        const auto* p = parametersAs<LoginCallbackParameters>();
        host = "login-callback";
        items = {{"token", p->token}, {"error", p->error}};
        break;
    }
    case Kind::transcriptionModes:
        host = "transcription-modes";
        items = {{"modeId", parametersAs<TranscriptionModesParameters>()->modeId}};
        break;
    case Kind::transcriptionDetail:
        host = "transcription";
        // Host and path are simply joined, so a path begins with "/"; "transcription" and
        // "/detail" form the route "transcription/detail" that from() expects.
        path = "/detail";
        items = {{"transcriptionId", parametersAs<TranscriptionDetailParameters>()->transcriptionId}};
        break;
    case Kind::startDictation: {
        const auto* p = parametersAs<StartDictationParameters>();
        host = "dictation";
        path = "/start";
        // autoStop is written only when true, as from() reads its absence as false.
        items = {{"originAppBundleId", p->originAppBundleId}, {"modeId", p->modeId}, {"modeName", p->modeName},
            {"autoStop", p->autoStop ? std::optional(QStringLiteral("true")) : std::nullopt},
            {"selectedText", p->selectedText}, {"initiationSource", p->initiationSource}, {"language", p->language}};
        break;
    }
    case Kind::resumeDictation: {
        const auto* p = parametersAs<ResumeDictationParameters>();
        host = "dictation";
        path = "/resume";
        items = {{"originAppBundleId", p->originAppBundleId}, {"initiationSource", p->initiationSource}};
        break;
    }
    case Kind::setMode: {
        QString name = parametersAs<SetModeParameters>()->modeName;
        host = "mode";
        // "Café Notes" becomes "/set/caf%C3%A9-notes", which still matches the mode because case
        // and hyphens do not count there. "/" is kept, and from() takes everything after
        // "mode/set/" as the name. The replacement changes the local copy, not the action.
        path = "/set/" + encodedComponent(name.replace(QLatin1Char(' '), QLatin1Char('-')).toLower(), "/");
        break;
    }
    case Kind::enableAudioSession:
        host = "enable-audio-session";
        break;
    case Kind::disableAudioSession:
        host = "disable-audio-session";
        break;
    case Kind::stopDictation:
        host = "dictation";
        path = "/stop";
        break;
    case Kind::pauseDictation:
        host = "dictation";
        path = "/pause";
        break;
    case Kind::cancelDictation:
        host = "dictation";
        path = "/cancel";
        break;
    case Kind::createMode:
        host = "create-mode";
        break;
    }

    QStringList query;
    for (const auto& [name, value] : items) {
        // An absent value leaves its item out, while an empty one is written as "name=", so the
        // difference survives a trip through from().
        if (value)
            query << QLatin1String(name) + QLatin1Char('=') + encodedComponent(*value);
    }
    QString text = scheme + QLatin1String("://") + host + path;
    if (!query.isEmpty())
        text += QLatin1Char('?') + query.join(QLatin1Char('&'));
    // Strict mode rejects malformed text, where QUrl's tolerant default would try to repair it and
    // might yield a different link.
    const QUrl link(text, QUrl::StrictMode);
    if (!link.isValid())
        return std::nullopt;
    return link;
}

} // namespace orvix
