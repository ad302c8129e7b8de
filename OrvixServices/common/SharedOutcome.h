#pragma once

#include <qcoro/qcorotask.h>

#include <QObject>

#include <memory>
#include <optional>

namespace orvix {

// One yes-or-no result that several coroutines of one thread await: the work that runs finishes it once,
// and every caller that joined meanwhile resumes with the same value (on a later turn of the event loop).
// An outcome destroyed before it finished resumes nobody.
class SharedOutcome : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool isFinished() const { return m_result.has_value(); }
    // The first call sets the result; later calls change nothing.
    void finish(bool result);
    // The result, once there is one.
    static QCoro::Task<bool> wait(std::shared_ptr<SharedOutcome> outcome);

signals:
    void finished(bool result);

private:
    std::optional<bool> m_result;
};

} // namespace orvix
