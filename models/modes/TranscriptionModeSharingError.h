#pragma once

#include "Error.h"

#include <QString>

namespace orvix {

// Thrown when a shared transcription mode, or a tool inside it, cannot be
// turned into stored records.
class TranscriptionModeSharingError : public Error {
public:
    enum class Kind { unsupportedVersion, invalidData };

    // The shared record carries a version the importer does not accept.
    static TranscriptionModeSharingError unsupportedVersion(qint64 version)
    {
        return TranscriptionModeSharingError(Kind::unsupportedVersion, version, {});
    }
    // The shared record holds something that cannot be imported; the message
    // is what the user sees ("Mode name cannot be empty", …).
    static TranscriptionModeSharingError invalidData(QString message)
    {
        return TranscriptionModeSharingError(Kind::invalidData, 0, std::move(message));
    }

    Kind kind() const { return m_kind; }
    qint64 version() const { return m_version; } // unsupportedVersion only
    QString message() const { return m_message; } // invalidData only

    QString errorDescription() const override
    {
        switch (m_kind) {
        case Kind::unsupportedVersion:
            return QStringLiteral("Unsupported version: %1").arg(m_version);
        case Kind::invalidData:
            return m_message;
        }
        return {};
    }

private:
    TranscriptionModeSharingError(Kind kind, qint64 version, QString message)
        : m_kind(kind)
        , m_version(version)
        , m_message(std::move(message))
    {
    }
    Kind m_kind;
    qint64 m_version;
    QString m_message;
};

} // namespace orvix
