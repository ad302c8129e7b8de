/*
 * Reads audio object properties through a service that reports status codes, and turns any
 * non-zero status into an AudioPropertyError naming the address and the step that failed. Each
 * read asks for the size first and the data second. Fixed-size values go through readInto(), while
 * text sizes its own buffer. The in-memory service at the end answers the same two calls from
 * stored values and planned failures.
 */
#include "AudioObjectProperties.h"

#include <algorithm>

namespace orvix {

// Takes the bytes from the top down: 0x734F7574 gives "sOut", and 0 gives an empty text.
QString fourCharCodeText(quint32 code)
{
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        if (c == 0)
            break;
        bytes.append(c);
    }
    return QString::fromUtf8(bytes); // invalid sequences become U+FFFD
}

QString AudioObjectPropertyAddress::description() const
{
    const QString elementText
        = element == AudioProperty::elementMain ? QStringLiteral("main") : fourCharCodeText(element);
    return fourCharCodeText(selector) + u'/' + fourCharCodeText(scope) + u'/' + elementText;
}

// The status is printed as a decimal number, not as its four characters: 'who?' appears as
// 2003332927.
QString AudioPropertyError::errorDescription() const
{
    const QString prefix = kind == Kind::invalidPropertyDataSize ? QStringLiteral("Error reading data size for ")
                                                                 : QStringLiteral("Error reading data for ");
    return prefix + address.description() + QStringLiteral(": ") + QString::number(status);
}

// Returns the byte count the service reports. A property shorter than the room leaves the rest of
// the caller's value alone: 32 bytes read into the 40-byte stream description keep the default
// bitsPerChannel and reserved.
quint32 AudioObjectProperties::readInto(const AudioObjectPropertyAddress& address, void* data, quint32 room) const
{
    quint32 size = 0;
    if (const qint32 status = m_service.propertyDataSize(m_object, address, size); status != 0)
        throw AudioPropertyError(AudioPropertyError::Kind::invalidPropertyDataSize, address, status);
    // A property longer than the caller's type is cut to the room, so the service is never offered
    // more than the value can hold.
    quint32 ioSize = std::min(size, room);
    if (const qint32 status = m_service.propertyData(m_object, address, ioSize, data); status != 0)
        throw AudioPropertyError(AudioPropertyError::Kind::invalidPropertyData, address, status);
    return ioSize;
}

AudioObjectID AudioObjectProperties::readDefaultSystemOutputDevice(AudioObjectPropertyService& service)
{
    return AudioObjectProperties(service, AudioObject::system).readDefaultSystemOutputDevice();
}

AudioObjectID AudioObjectProperties::readDefaultSystemOutputDevice() const
{
    return read<AudioObjectID>(AudioProperty::defaultSystemOutputDevice, AudioProperty::scopeGlobal,
        AudioProperty::elementMain, AudioObject::unknown);
}

// Doesn't use readInto(), because the buffer can only be allocated once the size query has
// answered.
QString AudioObjectProperties::readString(quint32 selector, quint32 scope, quint32 element) const
{
    const AudioObjectPropertyAddress address{selector, scope, element};
    quint32 size = 0;
    if (const qint32 status = m_service.propertyDataSize(m_object, address, size); status != 0)
        throw AudioPropertyError(AudioPropertyError::Kind::invalidPropertyDataSize, address, status);
    QByteArray bytes(qsizetype(size), '\0');
    quint32 ioSize = size;
    if (const qint32 status = m_service.propertyData(m_object, address, ioSize, bytes.data()); status != 0)
        throw AudioPropertyError(AudioPropertyError::Kind::invalidPropertyData, address, status);
    // The data read may report fewer bytes than the size query: 24 announced and 20 written leave
    // 20, without trailing zeros. The minimum also keeps a larger report within the buffer.
    bytes.truncate(qsizetype(std::min(ioSize, size)));
    return QString::fromUtf8(bytes);
}

QString AudioObjectProperties::readDeviceUID() const
{
    return readString(AudioProperty::deviceUID);
}

AudioStreamBasicDescription AudioObjectProperties::readAudioTapStreamBasicDescription() const
{
    return read(AudioProperty::tapFormat, AudioProperty::scopeGlobal, AudioProperty::elementMain,
        AudioStreamBasicDescription{});
}

// A planned failure wins over a stored value, and `size` is left untouched on any failure.
qint32 FakeAudioObjectPropertyService::propertyDataSize(
    AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& size)
{
    const QString k = key(object, address);
    if (m_sizeFailures.contains(k))
        return m_sizeFailures.value(k);
    if (!m_values.contains(k))
        return unknownPropertyStatus;
    size = quint32(m_values.value(k).size());
    return 0;
}

// Reads query the size first, so a test of a failing data read needs a stored value as well as
// failData(); without the value, the size query already fails.
qint32 FakeAudioObjectPropertyService::propertyData(
    AudioObjectID object, const AudioObjectPropertyAddress& address, quint32& ioSize, void* data)
{
    const QString k = key(object, address);
    if (m_dataFailures.contains(k))
        return m_dataFailures.value(k);
    if (!m_values.contains(k))
        return unknownPropertyStatus;
    const QByteArray& bytes = m_values[k];
    // Copies no more than the caller's room or the stored bytes, whichever is smaller, and reports
    // that count back.
    ioSize = std::min(ioSize, quint32(bytes.size()));
    std::memcpy(data, bytes.constData(), ioSize);
    return 0;
}

} // namespace orvix
