// The editor's scheme on Qt WebEngine: registered once, before the engine's first object, and served by one handler
// on the shared profile from the answers the kit gives.
#include "MarkdownEditorsWebView/MarkdownEditorsEngineGlue.h"

#include <QBuffer>
#include <QFile>
#include <QQuickWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace {

class MarkdownEditorsSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    MarkdownEditorsSchemeHandler(orvix::MarkdownEditorsSchemeResponder responder, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent)
        , m_responder(responder)
    {
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const orvix::MarkdownEditorsSchemeAnswer answer = m_responder(job->requestMethod(), job->requestUrl());
        switch (answer.outcome) {
        case orvix::MarkdownEditorsSchemeAnswer::served: {
            // From memory, whole; the job owns the buffer and drops it with itself.
            auto* body = new QBuffer(job);
            body->setData(answer.data);
            body->open(QIODevice::ReadOnly);
            job->reply(answer.mimeType, body);
            return;
        }
        case orvix::MarkdownEditorsSchemeAnswer::urlInvalid:
            job->fail(QWebEngineUrlRequestJob::UrlInvalid);
            return;
        case orvix::MarkdownEditorsSchemeAnswer::urlNotFound:
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
    }

private:
    orvix::MarkdownEditorsSchemeResponder m_responder;
};

orvix::MarkdownEditorsEnginePreparation prepareMarkdownEditorsEngineOnce(
    orvix::MarkdownEditorsSchemeResponder responder)
{
    orvix::MarkdownEditorsEnginePreparation result;
    const QByteArray name(orvix::markdownEditorsSchemeName);
    // Host syntax (orvix-notes://local/…), a secure origin, and the page's own content policy honoured.
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
    // Too late (an engine object existed already) leaves the scheme unknown.
    result.schemeRegistered = QWebEngineUrlScheme::schemeByName(name).name() == name;
    if (!result.schemeRegistered)
        result.problem = QStringLiteral("the editor's scheme could not be registered: the web engine had started");
    if (responder && result.schemeRegistered) {
        QQuickWebEngineProfile* profile = QQuickWebEngineProfile::defaultProfile();
        auto* handler = new MarkdownEditorsSchemeHandler(responder, profile);
        profile->installUrlSchemeHandler(name, handler);
        result.handlerInstalled = profile->urlSchemeHandler(name) == handler;
    }
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (channelScript.open(QIODevice::ReadOnly))
        result.webChannelScript = QString::fromUtf8(channelScript.readAll());
    else if (result.problem.isEmpty())
        result.problem = QStringLiteral("the web channel's script is missing");
    return result;
}

} // namespace

extern "C" Q_DECL_EXPORT void orvixPrepareMarkdownEditorsEngine(
    orvix::MarkdownEditorsSchemeResponder responder, orvix::MarkdownEditorsEnginePreparation* result)
{
    static const orvix::MarkdownEditorsEnginePreparation prepared = prepareMarkdownEditorsEngineOnce(responder);
    *result = prepared;
}
