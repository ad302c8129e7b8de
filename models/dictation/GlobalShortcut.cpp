#include "dictation/GlobalShortcut.h"

namespace orvix {

namespace {

// A JSON number read as an unsigned integer that must fit `max`.
quint64 decodeUnsigned(const JsonDecoder& decoder, const char* key, quint64 max, const char* typeName)
{
    const QJsonValue raw = decoder.value(QLatin1StringView(key));
    if (raw.isDouble() && raw.toDouble() >= 0 && raw.toDouble() < 18446744073709551616.0) {
        const double d = raw.toDouble();
        // Qt keeps integers parsed from text exactly up to 2^63; beyond that the double serves.
        const quint64 value = d < 9223372036854775808.0 ? quint64(raw.toInteger(qint64(d))) : quint64(d);
        if (std::trunc(d) == d && value <= max)
            return value;
        throw DecodingError(DecodingError::Kind::dataCorrupted, decoder.pathTo(QLatin1StringView(key)),
            QStringLiteral("Parsed JSON number <%1> does not fit in %2.").arg(d).arg(QLatin1String(typeName)));
    }
    // Missing, null and mistyped values fail as any required field does.
    decoder.decode<qint64>(QLatin1StringView(key));
    throw DecodingError(DecodingError::Kind::dataCorrupted, decoder.pathTo(QLatin1StringView(key)),
        QStringLiteral("Negative number for %1.").arg(QLatin1String(typeName)));
}

} // namespace

GlobalShortcut GlobalShortcut::decode(const JsonDecoder& decoder)
{
    GlobalShortcut shortcut;
    shortcut.keyCode = quint16(decodeUnsigned(decoder, "keyCode", 0xFFFF, "UInt16"));
    shortcut.display = decoder.decode<QString>(u"display");
    shortcut.modifiers = decodeUnsigned(decoder, "modifiers", std::numeric_limits<quint64>::max(), "UInt");
    return shortcut;
}

void GlobalShortcut::encode(JsonEncoder& encoder) const
{
    encoder.encodeRaw(u"keyCode", qint64(keyCode));
    encoder.encode(u"display", display);
    // Modifier sets use the low 32 bits; a value past 2^63 cannot be a JSON integer of Qt's.
    encoder.encodeRaw(u"modifiers",
        modifiers <= quint64(std::numeric_limits<qint64>::max()) ? QJsonValue(qint64(modifiers))
                                                                 : QJsonValue(double(modifiers)));
}

size_t qHash(const GlobalShortcut& shortcut, size_t seed) noexcept
{
    return qHashMulti(seed, shortcut.keyCode, shortcut.display, shortcut.modifiers);
}

} // namespace orvix
