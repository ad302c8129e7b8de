/*
 * Turns a captured application context into JSON, into prompt text, and into answers about what
 * kind of application it is. toJSONString encodes the whole record; window bounds go through the
 * nested rectangle coder, while tree elements write their own flat bounds, so the two forms must
 * not be mixed. The summary of the whole record embeds the e-mail, document and chat summaries as
 * single labelled lines. The four kind tests share one matcher and differ only in the identifiers,
 * domains and Linux kinds they pass to it.
 */
#include "dictation/ExtractedApplicationContext.h"

#include "constants/LinuxApplicationIdentifiers.h"

#include <QJsonDocument>

#include <algorithm>

namespace orvix {

namespace {

// Returns a longer copy and leaves the caller's path alone, so sibling elements can each extend
// the same parent path.
QStringList indexPath(const QStringList& path, qsizetype index)
{
    return path + QStringList{QStringLiteral("Index %1").arg(index)};
}

// Reads one [a, b] pair of numbers of a rectangle.
std::pair<double, double> decodePair(const QJsonValue& value, const CodingOptions& options, const QStringList& path)
{
    // Element types are left to the list coder, so only the count is checked here: [1, 2, 3]
    // throws with "found 3".
    const QList<double> pair = Coder<QList<double>>::decode(value, options, path);
    if (pair.size() != 2) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
            QStringLiteral("Expected two numbers but found %1.").arg(pair.size()));
    }
    return {pair[0], pair[1]};
}

QJsonArray encodeNumbers(std::initializer_list<double> numbers, const CodingOptions& options, const QStringList& path)
{
    // The array's size before each append is the index of the number being encoded, so a failure
    // on the second number is reported under "Index 1".
    QJsonArray array;
    for (double n : numbers)
        array.append(Coder<double>::encode(n, options, indexPath(path, array.size())));
    return array;
}

// Appends "\n<label><value>" when the value is present.
void appendLine(QString& text, QStringView label, const std::optional<QString>& value)
{
    // Presence decides, not content: an empty string that is present still adds a line holding
    // just the label.
    if (value)
        text += u'\n' + label.toString() + *value;
}

// The design's identifiers, the Linux applications of the same kinds, or a web domain with one of the fragments.
bool matches(const QString& bundleId, const std::optional<QString>& webDomain,
    std::initializer_list<QStringView> bundleIds, std::initializer_list<QStringView> domainFragments,
    std::initializer_list<ApplicationIdentifiers::LinuxApplicationKind> linuxKinds)
{
    // Identifiers are tried first, then the Linux table, then the domain; the first hit ends the
    // search.
    for (QStringView id : bundleIds) {
        if (bundleId == id)
            return true;
    }
    // Identifier and kind must agree in the same entry. An entry with the right identifier but
    // another kind does not stop the loop, so a later entry can still match.
    for (const ApplicationIdentifiers::LinuxApplication& application : ApplicationIdentifiers::linuxApplications()) {
        if (application.identifier == bundleId
            && std::find(linuxKinds.begin(), linuxKinds.end(), application.kind) != linuxKinds.end())
            return true;
    }
    // Native windows without a web page end here, since only the domain test is left.
    if (!webDomain)
        return false;
    for (QStringView fragment : domainFragments) {
        if (webDomain->contains(fragment))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------------------

QJsonValue Coder<QRectF>::encode(const QRectF& rect, const CodingOptions& options, const QStringList& path)
{
    // A rectangle at (10, 20) sized 300 by 200 becomes [[10, 20], [300, 200]]. The outer index in
    // the path tells a bad origin (0) from a bad size (1).
    return QJsonArray{encodeNumbers({rect.x(), rect.y()}, options, indexPath(path, 0)),
        encodeNumbers({rect.width(), rect.height()}, options, indexPath(path, 1))};
}

QRectF Coder<QRectF>::decode(const QJsonValue& value, const CodingOptions& options, const QStringList& path)
{
    // The outer array is read as raw values so that decodePair can check each half under its own
    // path.
    const QList<QJsonValue> parts = Coder<QList<QJsonValue>>::decode(value, options, path);
    if (parts.size() != 2) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
            QStringLiteral("Expected an origin and a size but found %1 values.").arg(parts.size()));
    }
    const auto [x, y] = decodePair(parts[0], options, indexPath(path, 0));
    const auto [width, height] = decodePair(parts[1], options, indexPath(path, 1));
    // Width and height are taken as read; a negative size is neither rejected nor normalised.
    return QRectF(x, y, width, height);
}

// ---------------------------------------------------------------------------

bool UIElementInfo::operator==(const UIElementInfo& other) const
{
    // QRectF compares approximately, so bounds that differ by rounding alone count as equal. The
    // four-iterator form of std::equal makes child lists of different length unequal and calls
    // this operator again for each pair of children.
    return role == other.role && type == other.type && title == other.title && value == other.value
        && isEnabled == other.isEnabled && isVisible == other.isVisible && bounds == other.bounds
        && std::equal(children.begin(), children.end(), other.children.begin(), other.children.end());
}

UIElementInfo UIElementInfo::decode(const JsonDecoder& decoder)
{
    UIElementInfo info;
    info.role = decoder.decode<std::optional<QString>>("role");
    info.type = decoder.decode<std::optional<QString>>("type");
    info.title = decoder.decode<std::optional<QString>>("title");
    info.value = decoder.decode<std::optional<QString>>("value");
    // Read as plain bool rather than optional, so a missing flag fails the decoding instead of
    // leaving the struct's default of false.
    info.isEnabled = decoder.decode<bool>("isEnabled");
    info.isVisible = decoder.decode<bool>("isVisible");
    // Read as a flat list because the QRectF coder expects nested pairs and throws on a wrong
    // count, whereas here a wrong count merely leaves the bounds empty.
    if (const auto flat = decoder.decode<std::optional<QList<double>>>("bounds"); flat && flat->size() == 4)
        info.bounds = QRectF((*flat)[0], (*flat)[1], (*flat)[2], (*flat)[3]);
    // Recurses through this function for each child, down to elements whose list is empty.
    info.children = decoder.decode<QList<UIElementInfo>>("children");
    return info;
}

void UIElementInfo::encode(JsonEncoder& encoder) const
{
    encoder.encode("role", role);
    encoder.encode("type", type);
    encoder.encode("title", title);
    encoder.encode("value", value);
    encoder.encode("isEnabled", isEnabled);
    encoder.encode("isVisible", isVisible);
    // Flattened by hand: passing the QRectF itself would pick the nested form, which decode cannot
    // read back as a list of numbers.
    if (bounds)
        encoder.encode("bounds", QList<double>{bounds->x(), bounds->y(), bounds->width(), bounds->height()});
    encoder.encode("children", children);
}

// ---------------------------------------------------------------------------

QString EmailContext::contextSummary() const
{
    QString text;
    // The flags are not exclusive and the first one set wins, so a reply still being composed
    // reads "Composing email". With no flag set the text begins directly with the subject or
    // recipient part.
    if (isComposing)
        text = QStringLiteral("Composing email");
    else if (isReply)
        text = QStringLiteral("Replying to email");
    else if (isForward)
        text = QStringLiteral("Forwarding email");
    if (subject)
        text += QStringLiteral(" - Subject: ") + *subject;
    if (!recipients.isEmpty())
        text += QStringLiteral(" - To: ") + recipients.join(QStringLiteral(", "));
    return text;
}

QString DocumentContext::contextSummary() const
{
    QString text;
    // Each part depends on its own field alone; with none present the result is an empty string.
    if (documentTitle)
        text += QStringLiteral("Document: ") + *documentTitle;
    if (documentType)
        text += QStringLiteral(" (") + *documentType + u')';
    if (currentSection)
        text += QStringLiteral(" - Section: ") + *currentSection;
    // A count of 0 is still a present value and gives " - 0 words".
    if (wordCount)
        text += QStringLiteral(" - %1 words").arg(*wordCount);
    return text;
}

QString MessagingContext::contextSummary() const
{
    QString text;
    // A conversation flagged both ways is described as a direct message.
    if (isDirectMessage)
        text = QStringLiteral("Direct message");
    else if (isGroupChat)
        text = QStringLiteral("Group chat");
    if (channelName)
        text += QStringLiteral(" - ") + *channelName;
    if (!conversationParticipants.isEmpty())
        text += QStringLiteral(" - Participants: ") + conversationParticipants.join(QStringLiteral(", "));
    return text;
}

// ---------------------------------------------------------------------------

QString ExtractedApplicationContext::contextSummary() const
{
    // This line is written unconditionally, which is why appendLine can put its newline in front;
    // the text never ends with an added newline.
    QString text = QStringLiteral("Application: ") + applicationName;
    appendLine(text, u"Window: ", windowTitle);
    appendLine(text, u"Domain: ", webDomain);
    // The content of a read-only element is left out even when it was captured. An editable one
    // without a role gives "Focused Element: text field with content: Hi".
    if (focusedElementIsEditable && focusedElementValue) {
        appendLine(text, u"Focused Element: ",
            focusedElementRole.value_or(QStringLiteral("text field")) + QStringLiteral(" with content: ")
                + *focusedElementValue);
    }
    appendLine(text, u"Selected Text: ", selectedText);
    appendLine(text, u"Clipboard Text: ", clipboardText);
    // The nested summary is passed as a present value, so a context with nothing to tell still
    // leaves its label in the text.
    if (emailContext)
        appendLine(text, u"Email Context: ", emailContext->contextSummary());
    if (documentContext)
        appendLine(text, u"Document Context: ", documentContext->contextSummary());
    if (messagingContext)
        appendLine(text, u"Messaging Context: ", messagingContext->contextSummary());
    return text;
}

std::optional<QString> ExtractedApplicationContext::toJSONString() const
{
    try {
        // The options travel with the encoding, so the dates inside the document and messaging
        // contexts take the same ISO 8601 form as the extraction time.
        const QJsonValue json = toJson(*this, CodingOptions{DateCodingStrategy::iso8601});
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Indented));
    } catch (const EncodingError&) {
        // One value that cannot be encoded gives up the whole text, not just its field. Other
        // exception types pass through to the caller.
        return std::nullopt;
    }
}

bool ExtractedApplicationContext::isBrowser() const
{
    // The list of domain fragments is empty, so the web domain has no say here and only the
    // identifiers decide.
    return matches(applicationBundleId, webDomain,
        {u"com.apple.Safari", u"com.google.Chrome", u"com.mozilla.firefox", u"com.microsoft.edgemac"}, {},
        {ApplicationIdentifiers::LinuxApplicationKind::browser});
}

bool ExtractedApplicationContext::isEmailApp() const
{
    // The tests can overlap: Chrome showing mail.google.com is both a browser and an e-mail
    // application, so a caller that picks one kind must choose the order of its questions.
    return matches(applicationBundleId, webDomain, {u"com.apple.mail", u"com.microsoft.outlook", u"com.google.gmail"},
        {u"mail.google.com", u"outlook.live.com", u"mail.yahoo.com"},
        {ApplicationIdentifiers::LinuxApplicationKind::mail});
}

bool ExtractedApplicationContext::isDocumentApp() const
{
    return matches(applicationBundleId, webDomain, {u"com.microsoft.word", u"com.apple.pages", u"com.google.docs"},
        {u"docs.google.com", u"office.live.com"}, {ApplicationIdentifiers::LinuxApplicationKind::wordProcessor});
}

bool ExtractedApplicationContext::isMessagingApp() const
{
    // Being substring tests, the fragments also cover subdomains: "slack.com" matches
    // "team.slack.com".
    return matches(applicationBundleId, webDomain,
        {u"com.apple.messages", u"com.tinyspeck.slackmacgui", u"com.microsoft.teams", u"com.discord.discord"},
        {u"slack.com", u"discord.com", u"teams.microsoft.com"}, {ApplicationIdentifiers::LinuxApplicationKind::chat});
}

} // namespace orvix
