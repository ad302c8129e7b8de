#pragma once

#include "style/ColorScheme.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace orvix {

// The look every component of the kit draws with: the colour scheme in use, whether animations run, the
// named colours of that scheme, the hover timings and the text styles. QML reads it as the singleton `Theme`
// (`Theme.dark`, `Theme.accent`, `Theme.bodyFont`); the application feeds one instance, which follows the
// user's choice, else the desktop's. Every property changes together, with the one signal `changed()`.
class Theme : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(bool animationsEnabled READ animationsEnabled NOTIFY changed)
    Q_PROPERTY(QColor accent READ accent NOTIFY changed)
    Q_PROPERTY(QColor accentFill READ accentFill NOTIFY changed)
    Q_PROPERTY(QColor accentOnDark READ accentOnDark NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor gray READ gray NOTIFY changed)
    Q_PROPERTY(QColor red READ red NOTIFY changed)
    Q_PROPERTY(QColor green READ green NOTIFY changed)
    Q_PROPERTY(QColor blue READ blue NOTIFY changed)
    Q_PROPERTY(QColor orange READ orange NOTIFY changed)
    Q_PROPERTY(QColor purple READ purple NOTIFY changed)
    Q_PROPERTY(QColor pink READ pink NOTIFY changed)
    Q_PROPERTY(QColor teal READ teal NOTIFY changed)
    Q_PROPERTY(QColor indigo READ indigo NOTIFY changed)
    Q_PROPERTY(QColor white READ white NOTIFY changed)
    Q_PROPERTY(QColor black READ black NOTIFY changed)
    Q_PROPERTY(QColor clear READ clear NOTIFY changed)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY changed)
    Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY changed)
    Q_PROPERTY(QColor separator READ separator NOTIFY changed)
    Q_PROPERTY(QColor sectionBackground READ sectionBackground NOTIFY changed)
    Q_PROPERTY(QColor sectionBorder READ sectionBorder NOTIFY changed)
    Q_PROPERTY(QColor inputBackground READ inputBackground NOTIFY changed)
    Q_PROPERTY(QColor inputBorder READ inputBorder NOTIFY changed)
    Q_PROPERTY(QColor controlBorder READ controlBorder NOTIFY changed)
    Q_PROPERTY(int pushButtonHoverMs READ pushButtonHoverMs NOTIFY changed)
    Q_PROPERTY(int iconHoverMs READ iconHoverMs NOTIFY changed)
    Q_PROPERTY(int listHoverMs READ listHoverMs NOTIFY changed)
    Q_PROPERTY(QFont largeTitleFont READ largeTitleFont NOTIFY changed)
    Q_PROPERTY(QFont titleFont READ titleFont NOTIFY changed)
    Q_PROPERTY(QFont title2Font READ title2Font NOTIFY changed)
    Q_PROPERTY(QFont title3Font READ title3Font NOTIFY changed)
    Q_PROPERTY(QFont headlineFont READ headlineFont NOTIFY changed)
    Q_PROPERTY(QFont bodyFont READ bodyFont NOTIFY changed)
    Q_PROPERTY(QFont calloutFont READ calloutFont NOTIFY changed)
    Q_PROPERTY(QFont subheadlineFont READ subheadlineFont NOTIFY changed)
    Q_PROPERTY(QFont footnoteFont READ footnoteFont NOTIFY changed)
    Q_PROPERTY(QFont captionFont READ captionFont NOTIFY changed)
    Q_PROPERTY(QFont caption2Font READ caption2Font NOTIFY changed)
public:
    // Not default-constructible, so that QML engines take their instance from create().
    explicit Theme(QObject* parent);

    // The instance QML engines are given: the one made shared (the application's), else a fresh one that the
    // engine owns (light, animations on), as a test's engine gets.
    static Theme* create(QQmlEngine* engine, QJSEngine* scriptEngine);
    // Makes `theme` the instance every engine's `Theme` is from then on (nullptr: none). It must outlive the
    // engines that took it.
    static void setShared(Theme* theme);
    static Theme* shared();

    ColorScheme scheme() const { return m_scheme; }
    void setScheme(ColorScheme scheme);
    void setAnimationsEnabled(bool enabled);

    bool dark() const { return m_scheme == ColorScheme::Dark; }
    bool animationsEnabled() const { return m_animationsEnabled; }
    QColor accent() const { return SchemeColors::accent(m_scheme); }
    QColor accentFill() const { return SchemeColors::accentFill(m_scheme); }
    // The accent on a view that stays dark in either scheme (the first run's): the dark scheme's.
    QColor accentOnDark() const { return SchemeColors::accent(ColorScheme::Dark); }
    QColor primary() const { return SchemeColors::primary(m_scheme); }
    QColor secondary() const { return SchemeColors::secondary(m_scheme); }
    QColor gray() const { return SchemeColors::gray(m_scheme); }
    QColor red() const { return SchemeColors::red(m_scheme); }
    QColor green() const { return SchemeColors::green(m_scheme); }
    QColor blue() const { return SchemeColors::blue(m_scheme); }
    QColor orange() const { return SchemeColors::orange(m_scheme); }
    QColor purple() const { return SchemeColors::purple(m_scheme); }
    QColor pink() const { return SchemeColors::pink(m_scheme); }
    QColor teal() const { return SchemeColors::teal(m_scheme); }
    QColor indigo() const { return SchemeColors::indigo(m_scheme); }
    QColor white() const { return SchemeColors::white(m_scheme); }
    QColor black() const { return SchemeColors::black(m_scheme); }
    QColor clear() const { return SchemeColors::clear(m_scheme); }
    QColor windowBackground() const { return SchemeColors::windowBackground(m_scheme); }
    QColor controlBackground() const { return SchemeColors::controlBackground(m_scheme); }
    QColor separator() const { return SchemeColors::separator(m_scheme); }
    QColor sectionBackground() const { return SchemeColors::sectionBackground(m_scheme); }
    QColor sectionBorder() const { return SchemeColors::sectionBorder(m_scheme); }
    QColor inputBackground() const { return SchemeColors::inputBackground(m_scheme); }
    QColor inputBorder() const { return SchemeColors::inputBorder(m_scheme); }
    QColor controlBorder() const { return SchemeColors::controlBorder(m_scheme); }
    // A fill that white text is drawn on, made dark enough for it (fillUnderWhiteText).
    Q_INVOKABLE QColor fillUnderWhite(const QColor& fill) const { return fillUnderWhiteText(fill); }
    // A symbol's colour made to hold 3:1 on the scheme's surfaces (symbolTintOn).
    Q_INVOKABLE QColor symbolTint(const QColor& colour) const { return symbolTintOn(colour, m_scheme); }
    // The "image://symbol/" URL of `name` in `color` at `weight` (a symbol weight's raw value; regular when empty).
    // Bindings that put a colour into a URL call this rather than joining the colour to a string: the compiled
    // join turns the colour into a string through a script value the engine of Qt 6.4 does not keep from its
    // garbage collector, which can free it mid-call and crash.
    Q_INVOKABLE QString symbolSource(const QString& name, const QColor& color, const QString& weight) const;

    // How long hover changes take: the push buttons, the icon controls, the list rows.
    int pushButtonHoverMs() const { return 100; }
    int iconHoverMs() const { return 150; }
    int listHoverMs() const { return 140; }

    QFont largeTitleFont() const { return m_fonts.largeTitleFont; }
    QFont titleFont() const { return m_fonts.titleFont; }
    QFont title2Font() const { return m_fonts.title2Font; }
    QFont title3Font() const { return m_fonts.title3Font; }
    QFont headlineFont() const { return m_fonts.headlineFont; }
    QFont bodyFont() const { return m_fonts.bodyFont; }
    QFont calloutFont() const { return m_fonts.calloutFont; }
    QFont subheadlineFont() const { return m_fonts.subheadlineFont; }
    QFont footnoteFont() const { return m_fonts.footnoteFont; }
    QFont captionFont() const { return m_fonts.captionFont; }
    QFont caption2Font() const { return m_fonts.caption2Font; }

signals:
    void changed();

private:
    struct Fonts {
        QFont largeTitleFont;
        QFont titleFont;
        QFont title2Font;
        QFont title3Font;
        QFont headlineFont;
        QFont bodyFont;
        QFont calloutFont;
        QFont subheadlineFont;
        QFont footnoteFont;
        QFont captionFont;
        QFont caption2Font;
    };
    static Fonts textStyles();

    ColorScheme m_scheme = ColorScheme::Light;
    bool m_animationsEnabled = true;
    Fonts m_fonts = textStyles();
};

} // namespace orvix
