#pragma once

#include "RawEnum.h"

#include <QList>

#include <span>

namespace orvix {

// The downloadable on-device speech models. The raw value is the model-hub
// repository id, which is also the model id of a "local" speech model.
class LocalTranscriptionModelId {
    static constexpr QStringView kParakeetV3Languages[] = {
        u"en",
        u"fr",
        u"de",
        u"es",
        u"it",
        u"pt",
        u"nl",
        u"sv",
        u"no",
        u"da",
        u"fi",
        u"pl",
        u"cs",
        u"sk",
        u"hu",
        u"ro",
        u"bg",
        u"el",
        u"tr",
        u"uk",
        u"ru",
        u"hr",
        u"sl",
        u"et",
        u"lv",
    };
    static constexpr QStringView kParakeetV2Languages[] = {u"en"};

public:
    enum Value { parakeetV3, parakeetV2 };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
        QStringView modelDescription;
        std::span<const QStringView> supportedLanguages;
        double accuracyRating;
        double speedRating;
    };
    static constexpr Row table[] = {
        {parakeetV3, u"FluidInference/parakeet-tdt-0.6b-v3-coreml", u"Parakeet v3 (Multilingual)",
            u"Supports 25 European languages.", kParakeetV3Languages, 0.86, 0.93},
        {parakeetV2, u"FluidInference/parakeet-tdt-0.6b-v2-coreml", u"Parakeet v2 (English)",
            u"Optimized for English transcription accuracy.", kParakeetV2Languages, 0.92, 0.99},
    };
    ORVIX_RAW_ENUM(LocalTranscriptionModelId)

    QString displayName() const { return row().displayName.toString(); }
    QString modelDescription() const { return row().modelDescription.toString(); }
    QList<QString> supportedLanguages() const
    {
        QList<QString> codes;
        for (QStringView code : row().supportedLanguages)
            codes.append(code.toString());
        return codes;
    }
    double accuracyRating() const { return row().accuracyRating; }
    double speedRating() const { return row().speedRating; }
};

} // namespace orvix
