#pragma once

#include "intake/LinkSummaryRun.h"

#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>

namespace orvix {

// Summarizes a link handed over from outside a window (the selection over D-Bus, `orvix --summarize`): one
// run at a time, a newer request cancelling the older run, which then publishes nothing. A failure shows a
// "Summarization Failed" notice. Main thread only.
class LinkSummaryCoordinator : public QObject {
    Q_OBJECT
public:
    LinkSummaryCoordinator(LinkSummaryServices& services, QObject* parent = nullptr);
    ~LinkSummaryCoordinator() override;

    // Starts a run and returns at once. A run the application itself started gets a notice that opens the
    // main window when tapped, and a panel that takes the focus; one from outside leaves the focus alone.
    void summarize(const QUrl& url, bool initiatedInApp);
    LinkSummaryRun* activeRun() const { return m_activeRun.get(); }

private:
    LinkSummaryServices& m_services;
    std::shared_ptr<LinkSummaryRun> m_activeRun;
};

} // namespace orvix
