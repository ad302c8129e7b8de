#pragma once

#include "style/ColorScheme.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace orvix {

class Theme;

// How a scope token draws in each of its styles: a bare label beside menu text (inline), a small capsule (chip)
// or a large badge (hero). Colours and fonts come from the theme's scheme and text styles.
struct AssistantChatScopeTokenLook {
    Q_GADGET
    QML_VALUE_TYPE(assistantChatScopeTokenLook)
    Q_PROPERTY(double spacing MEMBER spacing)
    Q_PROPERTY(double horizontalPadding MEMBER horizontalPadding)
    Q_PROPERTY(double verticalPadding MEMBER verticalPadding)
    Q_PROPERTY(bool capsule MEMBER capsule)
    Q_PROPERTY(double cornerRadius MEMBER cornerRadius)
    Q_PROPERTY(QColor fill MEMBER fill)
    Q_PROPERTY(QColor border MEMBER border)
    Q_PROPERTY(double borderWidth MEMBER borderWidth)
    Q_PROPERTY(QFont titleFont MEMBER titleFont)
    Q_PROPERTY(QColor titleColor MEMBER titleColor)
    Q_PROPERTY(int iconPixelSize MEMBER iconPixelSize)
    Q_PROPERTY(QString iconWeight MEMBER iconWeight)
    Q_PROPERTY(QColor iconColor MEMBER iconColor)
    Q_PROPERTY(double assetSize MEMBER assetSize)
public:
    // The order of the token view's own `Style` enumeration.
    enum class Style { inline_, chip, hero };

    double spacing = 0;
    double horizontalPadding = 0;
    double verticalPadding = 0;
    // A capsule's corners are half its height; otherwise `cornerRadius`.
    bool capsule = true;
    double cornerRadius = 0;
    QColor fill;
    QColor border;
    double borderWidth = 0;
    QFont titleFont;
    QColor titleColor;
    // A symbol icon is drawn at its text style's size and weight (a `SymbolWeight` raw value).
    int iconPixelSize = 0;
    QString iconWeight;
    QColor iconColor;
    // The square an image icon fits in.
    double assetSize = 0;

    static AssistantChatScopeTokenLook of(Style style, const Theme& theme);
};

} // namespace orvix
