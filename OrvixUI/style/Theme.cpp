/*
 * Hands QML engines their Theme and tells bindings when the look changes. A shared instance, if
 * set, serves each engine that asks; otherwise an engine gets its own. The setters emit only on a
 * real change.
 */
#include "style/Theme.h"

#include "symbols/SymbolImageProvider.h"

#include <QGuiApplication>
#include <QJSEngine>
#include <QPointer>
#include <QQmlEngine>

namespace orvix {

namespace {

// The QPointer turns null when the shared Theme is destroyed, so create() then falls back to a
// fresh instance.
QPointer<Theme>& sharedTheme()
{
    static QPointer<Theme> theme;
    return theme;
}

QFont textStyle(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QGuiApplication::font();
    // Sizes in pixels, as the layouts measure in pixels: a point size would grow with the screen's DPI.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

} // namespace

Theme::Theme(QObject* parent) : QObject(parent) { }

Theme* Theme::create(QQmlEngine*, QJSEngine*)
{
    if (Theme* theme = sharedTheme()) {
        // Without this the engine would own the singleton and delete the application's Theme along
        // with itself.
        QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
        return theme;
    }
    return new Theme(nullptr);
}

void Theme::setShared(Theme* theme)
{
    sharedTheme() = theme;
}

Theme* Theme::shared()
{
    return sharedTheme();
}

void Theme::setScheme(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    emit changed();
}

void Theme::setAnimationsEnabled(bool enabled)
{
    if (enabled == m_animationsEnabled)
        return;
    m_animationsEnabled = enabled;
    emit changed();
}

// The desktop text styles, from the large window title down to the smallest caption.
Theme::Fonts Theme::textStyles()
{
    // Runs once per Theme, from the initialiser of m_fonts, so a later change of the application
    // font does not reach an existing Theme.
    return {
        .largeTitleFont = textStyle(26),
        .titleFont = textStyle(22),
        .title2Font = textStyle(17),
        .title3Font = textStyle(15),
        .headlineFont = textStyle(13, QFont::Bold),
        .bodyFont = textStyle(13),
        .calloutFont = textStyle(12),
        .subheadlineFont = textStyle(11),
        .footnoteFont = textStyle(10),
        .captionFont = textStyle(10),
        .caption2Font = textStyle(10, QFont::Medium),
    };
}

QString Theme::symbolSource(const QString& name, const QColor& color, const QString& weight) const
{
    // A weight that fromRawValue does not recognise is drawn as regular.
    return SymbolImageProvider::source(name, color, SymbolWeight::fromRawValue(weight).value_or(SymbolWeight::regular));
}

} // namespace orvix
