#pragma once

// How GoogleTest shows Qt's strings in a failed check. Without these it takes QString for a container of QChar,
// for which it has no printer, and a failed comparison read "{ 2-byte object <44-00>, 2-byte object <69-00>, … }".
// Every test source has this header in its precompiled header (cmake/Orvix.cmake), so that one printer is used in
// every translation unit of a binary.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdio>
#include <ostream>

namespace orvix::testsupport {

// Quoted, as GoogleTest shows a std::string: UTF-8 as it is, and what would break the line or hide in it escaped.
inline void printQuoted(const QByteArray& bytes, std::ostream* out)
{
    *out << '"';
    for (const char c : bytes) {
        switch (c) {
        case '"':
            *out << "\\\"";
            break;
        case '\\':
            *out << "\\\\";
            break;
        case '\n':
            *out << "\\n";
            break;
        case '\r':
            *out << "\\r";
            break;
        case '\t':
            *out << "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
                *out << escaped;
            } else {
                *out << c;
            }
        }
    }
    *out << '"';
}

} // namespace orvix::testsupport

// Found by argument-dependent lookup: Qt's string types are in the global namespace.
inline void PrintTo(const QString& text, std::ostream* out)
{
    orvix::testsupport::printQuoted(text.toUtf8(), out);
}
inline void PrintTo(QStringView text, std::ostream* out)
{
    orvix::testsupport::printQuoted(text.toUtf8(), out);
}
inline void PrintTo(QChar c, std::ostream* out)
{
    orvix::testsupport::printQuoted(QString(c).toUtf8(), out);
}
// A byte array's bytes as they are, non-text ones escaped, rather than one character literal per byte.
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    orvix::testsupport::printQuoted(bytes, out);
}
