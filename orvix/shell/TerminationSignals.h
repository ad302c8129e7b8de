#pragma once

#include <QObject>
#include <QSocketNotifier>

namespace orvix {

// Turns SIGTERM and SIGINT (logout, `kill`, Ctrl-C) into an orderly quit of the event loop, so that the
// application ends the same way as through its Quit item.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void terminationRequested();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orvix
