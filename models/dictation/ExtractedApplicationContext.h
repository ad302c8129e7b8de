#pragma once

#include "Coding.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <tuple>

namespace orvix {

// A rectangle in the platform's standard JSON form, [[x, y], [width, height]].
template <>
struct Coder<QRectF> {
    static QJsonValue encode(const QRectF& rect, const CodingOptions& options, const QStringList& path);
    static QRectF decode(const QJsonValue& value, const CodingOptions& options, const QStringList& path);
};

// One node of a window's accessibility tree.
//
// Its bounds are written as one flat array [x, y, width, height]; an array of
// any other length reads as no bounds.
struct UIElementInfo {
    std::optional<QString> role;
    std::optional<QString> type;
    std::optional<QString> title;
    std::optional<QString> value;
    bool isEnabled = false;
    bool isVisible = false;
    std::optional<QRectF> bounds;
    QList<UIElementInfo> children;

    // Written out: a defaulted comparison cannot see through the recursive list.
    bool operator==(const UIElementInfo& other) const;
    static UIElementInfo decode(const JsonDecoder& decoder);
    void encode(JsonEncoder& encoder) const;
};

// The e-mail being written or read.
struct EmailContext {
    QStringList recipients;
    QStringList ccRecipients;
    QStringList bccRecipients;
    std::optional<QString> subject;
    std::optional<QString> threadContext;
    bool isReply = false;
    bool isForward = false;
    bool isComposing = false;

    bool operator==(const EmailContext&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("recipients", &EmailContext::recipients),
            field("ccRecipients", &EmailContext::ccRecipients), field("bccRecipients", &EmailContext::bccRecipients),
            field("subject", &EmailContext::subject), field("threadContext", &EmailContext::threadContext),
            field("isReply", &EmailContext::isReply), field("isForward", &EmailContext::isForward),
            field("isComposing", &EmailContext::isComposing)};
    }

    // "Replying to email - Subject: … - To: a, b"; copies and thread are left out.
    QString contextSummary() const;
};

// The document being edited.
struct DocumentContext {
    std::optional<QString> documentTitle;
    std::optional<QString> documentType;
    std::optional<QString> currentSection;
    std::optional<qint64> wordCount;
    bool isEditing = false;
    std::optional<QDateTime> lastModified;

    bool operator==(const DocumentContext&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("documentTitle", &DocumentContext::documentTitle),
            field("documentType", &DocumentContext::documentType),
            field("currentSection", &DocumentContext::currentSection), field("wordCount", &DocumentContext::wordCount),
            field("isEditing", &DocumentContext::isEditing), field("lastModified", &DocumentContext::lastModified)};
    }

    // "Document: <title> (<type>) - Section: … - <n> words".
    QString contextSummary() const;
};

// The conversation being written in.
struct MessagingContext {
    std::optional<QString> channelName;
    QStringList conversationParticipants;
    bool isDirectMessage = false;
    bool isGroupChat = false;
    std::optional<QDateTime> lastMessageTimestamp;
    bool isTyping = false;

    bool operator==(const MessagingContext&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("channelName", &MessagingContext::channelName),
            field("conversationParticipants", &MessagingContext::conversationParticipants),
            field("isDirectMessage", &MessagingContext::isDirectMessage),
            field("isGroupChat", &MessagingContext::isGroupChat),
            field("lastMessageTimestamp", &MessagingContext::lastMessageTimestamp),
            field("isTyping", &MessagingContext::isTyping)};
    }

    // "Direct message - <channel> - Participants: a, b".
    QString contextSummary() const;
};

// What the user is working in at one moment: the frontmost application, its
// window and web page, the focused element, selected and clipboard text, the
// accessibility tree and richer e-mail, document or chat descriptions, with
// the time and outcome of the capture.
struct ExtractedApplicationContext {
    QString applicationBundleId;
    QString applicationName;
    qint32 applicationPID = 0;
    std::optional<QString> windowTitle;
    std::optional<QRectF> windowBounds;
    std::optional<QString> webDomain;
    std::optional<QString> currentURL;
    std::optional<QString> visibleText;
    std::optional<QString> focusedElementText;
    std::optional<QString> focusedElementRole;
    std::optional<QString> focusedElementType;
    bool focusedElementIsEditable = false;
    std::optional<QString> focusedElementValue;
    std::optional<QString> focusedElementPlaceholder;
    std::optional<QString> selectedText;
    std::optional<QString> clipboardText;
    QList<UIElementInfo> uiHierarchy;
    QHash<QString, QString> focusedElementProperties;
    std::optional<EmailContext> emailContext;
    std::optional<DocumentContext> documentContext;
    std::optional<MessagingContext> messagingContext;
    QDateTime extractionTimestamp;
    double extractionDuration = 0;
    bool extractionSuccess = false;
    QStringList extractionErrors;

    bool operator==(const ExtractedApplicationContext&) const = default;
    static constexpr auto codingFields()
    {
        using C = ExtractedApplicationContext;
        return std::tuple{field("applicationBundleId", &C::applicationBundleId),
            field("applicationName", &C::applicationName), field("applicationPID", &C::applicationPID),
            field("windowTitle", &C::windowTitle), field("windowBounds", &C::windowBounds),
            field("webDomain", &C::webDomain), field("currentURL", &C::currentURL),
            field("visibleText", &C::visibleText), field("focusedElementText", &C::focusedElementText),
            field("focusedElementRole", &C::focusedElementRole), field("focusedElementType", &C::focusedElementType),
            field("focusedElementIsEditable", &C::focusedElementIsEditable),
            field("focusedElementValue", &C::focusedElementValue),
            field("focusedElementPlaceholder", &C::focusedElementPlaceholder), field("selectedText", &C::selectedText),
            field("clipboardText", &C::clipboardText), field("uiHierarchy", &C::uiHierarchy),
            field("focusedElementProperties", &C::focusedElementProperties), field("emailContext", &C::emailContext),
            field("documentContext", &C::documentContext), field("messagingContext", &C::messagingContext),
            field("extractionTimestamp", &C::extractionTimestamp), field("extractionDuration", &C::extractionDuration),
            field("extractionSuccess", &C::extractionSuccess), field("extractionErrors", &C::extractionErrors)};
    }

    // Plain text for a language-model prompt: "Application: <name>" and one
    // labelled line per present item (window, domain, editable focused
    // element, selection, clipboard, e-mail, document, chat). Values go in
    // whole, untrimmed.
    QString contextSummary() const;

    // The whole record as indented JSON with ISO 8601 dates; none when it
    // cannot be encoded (a non-finite duration or coordinate).
    std::optional<QString> toJSONString() const;

    // Bundle identifiers compare exactly, with case; the web-domain tests
    // are case-sensitive substring tests, tried only when no identifier matches.
    bool isBrowser() const;
    bool isEmailApp() const;
    bool isDocumentApp() const;
    bool isMessagingApp() const;
};

} // namespace orvix
