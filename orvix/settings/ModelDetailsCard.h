#pragma once

#include "providers/AIModel.h"

#include <QRectF>
#include <QVariantMap>

#include <optional>

namespace orvix {

class OnDeviceSpeechModelManager;

// The card that describes a model beside a picker's entry: what it shows, and where its panel goes.
struct ModelDetailsCard {
    static constexpr double width = 280;
    static constexpr double height = 150;

    // Right of the entry and centred on it; on its left where the right would leave the screen's 20-point margin,
    // and within 20 points of the screen's edges. Screen coordinates, y pointing down; without a screen, unbounded.
    static QRectF panelFrame(const QRectF& entry, const std::optional<QRectF>& screen);
    // Whether a model gets a card: not one reached with the user's own key.
    static bool hasCard(const AIModel& model) { return model.accessType() != ModelAccessType::direct; }
    // name, provider, accessSymbol, accessText, sizeBadge (an on-device model not yet installed), description,
    // speed, ratingTitle, rating (0 to 1 when known, else -1), capabilities (the supported ones' titles).
    static QVariantMap content(const AIModel& model, const OnDeviceSpeechModelManager& localModels);
};

} // namespace orvix
