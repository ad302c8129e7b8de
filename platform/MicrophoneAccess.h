#pragma once

#include "DeadlineReadThread.h"

#include <QList>
#include <QMutex>

#include <chrono>
#include <functional>

namespace orvix {

// The microphone permission as the application sees it. A Linux desktop has no permission prompt of its
// own for the microphone: access counts as granted once a capture source opens, and as denied when
// opening one fails. Until the first capture the state is undetermined.
class MicrophoneAccess {
public:
    enum class RecordPermission { undetermined, denied, granted, unknown };
    virtual ~MicrophoneAccess() = default;

    virtual RecordPermission recordPermission() = 0;
    // Finds out, possibly later and on another thread, and calls `completion` with the answer once.
    virtual void requestRecordPermission(std::function<void(bool granted)> completion) = 0;
    // Audio capture tells of each time it opened the microphone or could not reach it; a desktop that asks
    // the user in advance has no use for it.
    virtual void noteCaptureResult(bool /*opened*/) { }
};

// Learns the answer from capture itself. Audio capture reports each opening through noteCaptureResult();
// a request opens a source briefly through the probe that audio capture installs. Without a probe the
// request answers granted: nothing on this desktop refuses in advance, and a capture that fails later
// turns the state to denied.
//
// The probe asks the sound server, which may not answer: it runs on a thread of its own, and a request it
// has not answered within the probe deadline is answered "not granted" then (the state stays as it was until
// the probe ends). The completion is called once, on that thread or, for the deadline, on the main thread.
class CaptureMicrophoneAccess final : public MicrophoneAccess {
public:
    using Probe = std::function<bool()>;
    static constexpr std::chrono::milliseconds defaultProbeDeadline{5000};

    explicit CaptureMicrophoneAccess(std::chrono::milliseconds probeDeadline = defaultProbeDeadline)
        : m_probeDeadline(probeDeadline)
    {
    }

    RecordPermission recordPermission() override;
    void requestRecordPermission(std::function<void(bool granted)> completion) override;

    void noteCaptureResult(bool opened) override;
    void setProbe(Probe probe);

private:
    QMutex m_lock;
    RecordPermission m_state = RecordPermission::undetermined;
    Probe m_probe;
    std::chrono::milliseconds m_probeDeadline;
    // Declared last: destroyed first, it waits for a probe still running, which the sound server's time-outs bound.
    DeadlineReadThread m_probeThread;
};

class FakeMicrophoneAccess final : public MicrophoneAccess {
public:
    RecordPermission state = RecordPermission::undetermined;
    QList<bool> captureResults;
    // Held until answer() when set; otherwise answered at once with `answerGranted`.
    bool deferAnswer = false;
    bool answerGranted = false;
    int requests = 0;
    std::function<void(bool)> pending;

    RecordPermission recordPermission() override { return state; }
    void noteCaptureResult(bool opened) override { captureResults.append(opened); }
    void requestRecordPermission(std::function<void(bool)> completion) override
    {
        ++requests;
        if (deferAnswer)
            pending = std::move(completion);
        else
            completion(answerGranted);
    }
    void answer(bool granted)
    {
        auto completion = std::exchange(pending, {});
        if (completion)
            completion(granted);
    }
};

} // namespace orvix
