/*
 * Starts link runs and keeps the newest one, so that the next request or the destructor can cancel
 * it. A run reports back through callbacks, which hold guarded pointers because its task may
 * outlast this object.
 */
#include "intake/LinkSummaryCoordinator.h"

#include "notifications/PanelNotificationManager.h"
#include "shell/AppState.h"

#include <QPointer>

namespace orvix {

LinkSummaryCoordinator::LinkSummaryCoordinator(LinkSummaryServices& services, QObject* parent)
    : QObject(parent)
    , m_services(services)
{
}

LinkSummaryCoordinator::~LinkSummaryCoordinator()
{
    if (m_activeRun)
        m_activeRun->cancel();
}

void LinkSummaryCoordinator::summarize(const QUrl& url, bool initiatedInApp)
{
    // A finished run stays here until it is replaced; cancel() returns early for it, so a summary
    // already shown is left as it is.
    if (m_activeRun)
        m_activeRun->cancel();
    LinkSummaryRunOptions options{
        .flow = initiatedInApp ? QStringLiteral("app") : QStringLiteral("service_provider"),
        .activateApp = initiatedInApp,
    };
    // Only a run started in the app gets a tap action; otherwise onTap stays unset.
    if (initiatedInApp) {
        QPointer<AppState> appState(&m_services.appState);
        options.onTap = [appState] {
            if (appState)
                appState->openMainWindow();
        };
    }
    QPointer<LinkSummaryCoordinator> self(this);
    LinkSummaryRunCallbacks callbacks{
        .failed =
            [self](const QString& message) {
                if (self)
                    self->m_services.notifications.showError(tr("Summarization Failed"), message);
            },
    };
    m_activeRun = LinkSummaryRun::start(m_services, std::move(options), url, std::nullopt, std::move(callbacks));
}

} // namespace orvix
