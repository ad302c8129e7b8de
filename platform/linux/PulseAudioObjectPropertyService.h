#pragma once

#include "AudioObjectProperties.h"

#include <QMutex>
#include <QString>

#include <optional>

namespace orvix {

// The audio object properties of a PulseAudio server (PipeWire's PulseAudio service answers too). The system
// object is the server; sinks (outputs) and sources (inputs, and the monitors that carry what a sink plays)
// are objects of their own, numbered apart because the server counts each kind from 0:
//   - system: 'sOut' → the default sink's object, or unknown when the server has no default sink;
//   - a sink or source: 'uid ' → its name, which survives a restart of the server where its index may not;
//     'sfmt' (any scope) and 'tfmt' → its sample format as a stream description (a sink's monitor has the
//     sink's format).
// Statuses: the server unreachable or slow → AudioObjectStatus::notRunning, an object the server does not
// have → badObject, any other property → unknownProperty. Every read asks the server afresh and blocks the
// calling thread for at most the time-out.
class PulseAudioObjectPropertyService final : public AudioObjectPropertyService {
public:
    static constexpr AudioObjectID sinkObjectBase = 0x10000000;
    static constexpr AudioObjectID sourceObjectBase = 0x20000000;
    static constexpr AudioObjectID sinkObject(quint32 index) { return sinkObjectBase + index; }
    // An input device's `deviceID` is its source index.
    static constexpr AudioObjectID sourceObject(quint32 index) { return sourceObjectBase + index; }

    // `server` as libpulse takes it; empty: the user's default server.
    explicit PulseAudioObjectPropertyService(QString server = {}, int timeoutMs = 2000);

    qint32 propertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& size) override;
    qint32 propertyData(
        AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& ioSize, void* data) override;

private:
    struct Answer {
        AudioObjectID object = 0;
        AudioObjectPropertyAddress address;
        QByteArray bytes;
    };
    qint32 ask(AudioObjectID object, const AudioObjectPropertyAddress& address, QByteArray& bytes) const;

    QString m_server;
    int m_timeoutMs;
    // A read asks for the size and then the data: the answer to the first serves the second.
    QMutex m_mutex;
    std::optional<Answer> m_sized;
};

} // namespace orvix
