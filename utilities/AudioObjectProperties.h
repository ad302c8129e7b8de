#pragma once

#include "Error.h"

#include <QHash>
#include <QString>

#include <cstring>
#include <type_traits>

// Typed reads of audio object properties, addressed the way the capture code
// was designed around: an object identifier and a (selector, scope, element)
// triple of four-character codes. The property service behind them is an
// interface; the sound server's implementation lives with audio capture and
// tests use FakeAudioObjectPropertyService.

namespace orvix {

using AudioObjectID = quint32;

// Big-endian four-character code: fourCharCode("sOut").
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16) | (quint32(quint8(code[2])) << 8)
        | quint32(quint8(code[3]));
}

namespace AudioObject {
inline constexpr AudioObjectID system = 1;
inline constexpr AudioObjectID unknown = 0;
constexpr bool isUnknown(AudioObjectID id)
{
    return id == unknown;
}
constexpr bool isValid(AudioObjectID id)
{
    return id != unknown;
}
} // namespace AudioObject

namespace AudioProperty {
inline constexpr quint32 defaultSystemOutputDevice = fourCharCode("sOut");
inline constexpr quint32 deviceUID = fourCharCode("uid ");
inline constexpr quint32 tapFormat = fourCharCode("tfmt");
inline constexpr quint32 streamFormat = fourCharCode("sfmt");
inline constexpr quint32 scopeGlobal = fourCharCode("glob");
inline constexpr quint32 scopeInput = fourCharCode("inpt");
inline constexpr quint32 elementMain = 0;
} // namespace AudioProperty

// What a stream description's format fields hold.
namespace AudioFormat {
inline constexpr quint32 linearPCM = fourCharCode("lpcm");
inline constexpr quint32 uLaw = fourCharCode("ulaw");
inline constexpr quint32 aLaw = fourCharCode("alaw");
inline constexpr quint32 flagIsFloat = 1u << 0;
inline constexpr quint32 flagIsBigEndian = 1u << 1;
inline constexpr quint32 flagIsSignedInteger = 1u << 2;
inline constexpr quint32 flagIsPacked = 1u << 3;
} // namespace AudioFormat

// Statuses a property service answers besides 0.
namespace AudioObjectStatus {
inline constexpr qint32 notRunning = qint32(fourCharCode("stop"));
inline constexpr qint32 unknownProperty = qint32(fourCharCode("who?"));
inline constexpr qint32 badObject = qint32(fourCharCode("!obj"));
} // namespace AudioObjectStatus

struct AudioObjectPropertyAddress {
    quint32 selector = 0;
    quint32 scope = AudioProperty::scopeGlobal;
    quint32 element = AudioProperty::elementMain;
    bool operator==(const AudioObjectPropertyAddress&) const = default;
    // "selector/scope/element", the element 0 written "main".
    QString description() const;
};

// The four bytes, most significant first, cut at the first zero byte.
QString fourCharCodeText(quint32 code);

struct AudioStreamBasicDescription {
    double sampleRate = 0;
    quint32 formatID = 0;
    quint32 formatFlags = 0;
    quint32 bytesPerPacket = 0;
    quint32 framesPerPacket = 0;
    quint32 bytesPerFrame = 0;
    quint32 channelsPerFrame = 0;
    quint32 bitsPerChannel = 0;
    quint32 reserved = 0;
    bool operator==(const AudioStreamBasicDescription&) const = default;
};

class AudioPropertyError : public Error {
public:
    enum class Kind { invalidPropertyData, invalidPropertyDataSize };
    AudioPropertyError(Kind kind, AudioObjectPropertyAddress address, qint32 status)
        : kind(kind)
        , address(address)
        , status(status)
    {
    }
    Kind kind;
    AudioObjectPropertyAddress address;
    qint32 status;
    QString errorDescription() const override;
};

// What the reads need of the platform: a size query and a data read, both
// answering a status code, 0 meaning success. Text properties are UTF-8 bytes.
class AudioObjectPropertyService {
public:
    virtual ~AudioObjectPropertyService() = default;
    virtual qint32 propertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& size) = 0;
    // `ioSize` is the room in `data` on entry and the bytes written on return.
    virtual qint32 propertyData(
        AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& ioSize, void* data)
        = 0;
};

// The reads, as members of one object identifier. Each throws AudioPropertyError.
class AudioObjectProperties {
public:
    AudioObjectProperties(AudioObjectPropertyService& service, AudioObjectID object)
        : m_service(service)
        , m_object(object)
    {
    }

    AudioObjectID object() const { return m_object; }

    // The default output device asked of the system object, and of this object.
    static AudioObjectID readDefaultSystemOutputDevice(AudioObjectPropertyService& service);
    AudioObjectID readDefaultSystemOutputDevice() const;
    QString readDeviceUID() const;
    QString readString(quint32 selector, quint32 scope = AudioProperty::scopeGlobal,
        quint32 element = AudioProperty::elementMain) const;
    AudioStreamBasicDescription readAudioTapStreamBasicDescription() const;

    // A value of a fixed-size type; `defaultValue` is what a short read leaves.
    template <class T>
    T read(quint32 selector, quint32 scope, quint32 element, T defaultValue) const
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value = defaultValue;
        readInto({selector, scope, element}, &value, sizeof(T));
        return value;
    }

private:
    // Steps shared by every read: size query, then a read of at most `room` bytes.
    quint32 readInto(const AudioObjectPropertyAddress& address, void* data, quint32 room) const;

    AudioObjectPropertyService& m_service;
    AudioObjectID m_object;
};

// In-memory property service for tests: values and failing statuses per
// (object, address).
class FakeAudioObjectPropertyService : public AudioObjectPropertyService {
public:
    template <class T>
    void setValue(AudioObjectID object, const AudioObjectPropertyAddress& address, const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        QByteArray bytes(sizeof(T), Qt::Uninitialized);
        std::memcpy(bytes.data(), &value, sizeof(T));
        m_values.insert(key(object, address), bytes);
    }
    void setString(AudioObjectID object, const AudioObjectPropertyAddress& address, const QString& text)
    {
        m_values.insert(key(object, address), text.toUtf8());
    }
    void failSize(AudioObjectID object, const AudioObjectPropertyAddress& address, qint32 status)
    {
        m_sizeFailures.insert(key(object, address), status);
    }
    void failData(AudioObjectID object, const AudioObjectPropertyAddress& address, qint32 status)
    {
        m_dataFailures.insert(key(object, address), status);
    }

    qint32 propertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& size) override;
    qint32 propertyData(
        AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& ioSize, void* data) override;

    // Status the fake answers for a property nobody set ('who?').
    static constexpr qint32 unknownPropertyStatus = AudioObjectStatus::unknownProperty;

private:
    static QString key(AudioObjectID object, const AudioObjectPropertyAddress& a)
    {
        return QStringLiteral("%1/%2/%3/%4").arg(object).arg(a.selector).arg(a.scope).arg(a.element);
    }
    QHash<QString, QByteArray> m_values;
    QHash<QString, qint32> m_sizeFailures;
    QHash<QString, qint32> m_dataFailures;
};

} // namespace orvix
