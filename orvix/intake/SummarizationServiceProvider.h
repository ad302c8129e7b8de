#pragma once

#include "Pasteboard.h"

#include <QCoroTask>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace orvix {

class AppState;

// Summarizes a link handed over from outside the application's windows: text given on the command line or in
// a D-Bus call, or, without text, the user's selection (the primary selection, then the clipboard, whose
// `text/uri-list` goes before its plain text). Only a web address is summarized. The request never raises the
// main window: a hidden one stays hidden, a shown one stays shown. Main thread only.
class SummarizationServiceProvider : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds selectionDeadline{1500};

    struct Dependencies {
        Pasteboard& pasteboard;
        AppState& appState;
        std::function<bool()> isMainWindowVisible;
        // Starts the summary (the link summary coordinator, as a request from outside the application).
        std::function<void(const QUrl&)> summarize;
    };

    explicit SummarizationServiceProvider(Dependencies dependencies, QObject* parent = nullptr);

    // "No valid URL found in the selection. " and the message of a bad request.
    static QString noValidURLMessage();
    // The link in the selection's text: the first line of a URI list, else the plain text.
    static std::optional<QUrl> urlFromSelection(const std::optional<QString>& primary,
        const QList<Pasteboard::Item>& clipboard, const std::optional<QString>& clipboardText);

    // Starts the summary of the link in `text`; the failure's message when there is none to summarize.
    std::optional<QString> summarizeText(const QString& text);
    // The same for the selection, read within a deadline.
    QCoro::Task<std::optional<QString>> summarizeSelection();

private:
    std::optional<QString> summarizeURL(const std::optional<QUrl>& url);

    Dependencies m_deps;
};

// The provider on the session bus: object /com/brentavox/orvix/Summarizer, interface
// com.brentavox.orvix.Summarizer, method Summarize(s text); an empty text means the selection. A request without a
// web address is answered with the error com.brentavox.orvix.Error.NoValidURL.
class SummarizerBusService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.brentavox.orvix.Summarizer")
public:
    static constexpr auto objectPath = "/com/brentavox/orvix/Summarizer";
    static constexpr auto errorName = "com.brentavox.orvix.Error.NoValidURL";

    explicit SummarizerBusService(SummarizationServiceProvider& provider, QObject* parent = nullptr);
    ~SummarizerBusService() override;

    // Exports the object on the session bus; false when there is none or the path is taken.
    bool registerOnSessionBus();

public slots:
    void Summarize(const QString& text);

private:
    QCoro::Task<void> answerWithSelection(QDBusMessage call);

    SummarizationServiceProvider& m_provider;
    bool m_registered = false;
};

} // namespace orvix
