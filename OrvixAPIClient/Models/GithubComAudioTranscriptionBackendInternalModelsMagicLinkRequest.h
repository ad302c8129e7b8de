#pragma once

#include "Coding.h"
#include "RecordHash.h"

#include <QJsonObject>
#include <QString>

#include <optional>
#include <tuple>

namespace orvix {

// Asks the backend to send a sign-in link to an e-mail address.
struct GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest {
    QString email;
    std::optional<QJsonObject> metadata = {};
    std::optional<QString> redirectUrl = {};

    bool operator==(const GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest&) const = default;
    static constexpr auto codingFields()
    {
        using R = GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest;
        return std::tuple{
            field("email", &R::email),
            field("metadata", &R::metadata),
            field("redirect_url", &R::redirectUrl),
        };
    }
    friend size_t qHash(const GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest& value, size_t seed = 0)
    {
        return qHashRecord(value, seed);
    }
};

} // namespace orvix
