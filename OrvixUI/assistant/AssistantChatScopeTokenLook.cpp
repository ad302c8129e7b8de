/*
 * Fills in the measures, fonts and colours of a scope token for one style, reading them from the
 * theme or from fixed values. The result is a snapshot that holds no link to the theme, so a
 * change of scheme or text style shows only after another call. Fields that a style leaves alone
 * keep the struct's defaults.
 */
#include "assistant/AssistantChatScopeTokenLook.h"

#include "style/Theme.h"

namespace orvix {

namespace {

// Replaces the alpha instead of scaling it, on a copy, so the theme's own colour is untouched.
QColor tokenAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QFont tokenFont(QFont font, QFont::Weight weight)
{
    font.setWeight(weight);
    return font;
}

} // namespace

AssistantChatScopeTokenLook AssistantChatScopeTokenLook::of(Style style, const Theme& theme)
{
    const bool dark = theme.dark();
    AssistantChatScopeTokenLook look;
    switch (style) {
    case Style::inline_:
        // Both paddings stay at 0 here, so the label takes no room beyond its icon, gap and title.
        look.spacing = 4;
        look.fill = Qt::transparent;
        look.border = Qt::transparent;
        look.borderWidth = 0;
        look.titleFont = tokenFont(theme.caption2Font(), QFont::Medium);
        look.titleColor = theme.secondary();
        look.iconWeight = QStringLiteral("semibold");
        look.iconPixelSize = theme.caption2Font().pixelSize();
        look.iconColor = theme.secondary();
        look.assetSize = 11;
        break;
    case Style::chip:
        look.spacing = 6;
        look.horizontalPadding = 10;
        look.verticalPadding = 6;
        // The fill is a fixed opaque colour for each scheme, while the border is a thin tint of
        // the theme's primary colour.
        look.fill = dark ? QColor::fromRgbF(0.2f, 0.205f, 0.22f) : QColor::fromRgbF(0.945f, 0.95f, 0.962f);
        look.border = tokenAlpha(theme.primary(), 0.08);
        look.borderWidth = 1;
        look.titleFont = tokenFont(theme.captionFont(), QFont::DemiBold);
        look.titleColor = theme.primary();
        look.iconWeight = QStringLiteral("semibold");
        look.iconPixelSize = theme.captionFont().pixelSize();
        look.iconColor = theme.secondary();
        look.assetSize = 13;
        break;
    case Style::hero:
        look.spacing = 8;
        look.horizontalPadding = 14;
        look.verticalPadding = 8;
        // The radius below counts only because the capsule is turned off; the other styles leave
        // it on, with a radius of 0.
        look.capsule = false;
        look.cornerRadius = 14;
        look.fill = dark ? QColor::fromRgbF(0.225f, 0.23f, 0.248f) : QColor::fromRgbF(0.928f, 0.938f, 0.955f);
        look.border = tokenAlpha(theme.primary(), 0.10);
        look.borderWidth = 1;
        look.titleFont = tokenFont(theme.headlineFont(), QFont::DemiBold);
        look.titleColor = theme.primary();
        look.iconWeight = QStringLiteral("semibold");
        look.iconPixelSize = theme.headlineFont().pixelSize();
        look.iconColor = theme.primary();
        look.assetSize = 17;
        break;
    }
    return look;
}

} // namespace orvix
