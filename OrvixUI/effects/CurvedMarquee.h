#pragma once

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace orvix {

// The arched marquee's motion: the text moves left by one loop width (the text and a gap) every `speed`
// seconds, in steps of a sixtieth of a second, and its characters rise on a parabola to the middle of the view.
namespace MarqueeMotion {

inline constexpr double gap = 50;
inline constexpr double ticksPerSecond = 60;
// How far outside the view a character is still drawn.
inline constexpr double drawMargin = 50;

// The move of one tick: none for a speed that is zero, negative or not a number, or a loop without width,
// so the marquee stands still rather than dividing by zero.
double step(double loopWidth, double speed);
// The offset after one tick, kept in (-loopWidth, 0].
double advance(double offset, double step, double loopWidth);
// How high a character centred at `centreX` stands, from 0 at the view's edges to 1 in its middle; 0 in a
// view without width.
double lift(double centreX, double viewWidth);

} // namespace MarqueeMotion

// The state of one arched marquee for QML: its characters (grapheme by grapheme, with their starts and widths in
// the font), the loop width and the offset, moved by a sixty-per-second timer while `running`. The items that
// draw the characters (three copies of the text, registered by their index) are placed from here at each tick,
// on the arch over `layer`'s width and height, so a frame costs no binding at all.
class CurvedMarqueeModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY textChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(double curveHeight MEMBER m_curveHeight NOTIFY curveHeightChanged)
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(double offset READ offset NOTIFY offsetChanged)
    Q_PROPERTY(double loopWidth READ loopWidth NOTIFY textChanged)
    // One map per character: `text`, `start` (from the text's left edge) and `width`.
    Q_PROPERTY(QVariantList glyphs READ glyphs NOTIFY textChanged)
    Q_PROPERTY(bool ticking READ isTicking NOTIFY tickingChanged)
    // The item whose size the arch spans; the character items are its children.
    Q_PROPERTY(QQuickItem* layer READ layer WRITE setLayer NOTIFY layerChanged)
public:
    explicit CurvedMarqueeModel(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    double speed() const { return m_speed; }
    // A new pace at once, from where the text is.
    void setSpeed(double speed);
    bool isRunning() const { return m_running; }
    // Starting puts the text back at its start; stopping leaves it where it is.
    void setRunning(bool running);
    double offset() const { return m_offset; }
    double loopWidth() const { return m_loopWidth; }
    QVariantList glyphs() const { return m_glyphs; }
    // Whether the timer runs: while running with a pace that moves.
    bool isTicking() const { return m_timer.isActive(); }

    QQuickItem* layer() const { return m_layer; }
    void setLayer(QQuickItem* layer);
    // The item that draws character `index` of the three copies (index / characters is the copy).
    Q_INVOKABLE void registerGlyph(int index, QQuickItem* item);

    // The move of one tick (the timer's, or a test's).
    Q_INVOKABLE void tick();
    // The height of a character's centre in a view of that size: on the centre line at the edges, `curveHeight`
    // above it in the middle, or less in a view too short for that, so that no character's top leaves the view.
    Q_INVOKABLE double archY(double centreX, double viewWidth, double viewHeight) const;

signals:
    void textChanged();
    void speedChanged();
    void curveHeightChanged();
    void runningChanged();
    void offsetChanged();
    void tickingChanged();
    void layerChanged();

private:
    void measure();
    void restartTimer();
    // Places every registered character item for the current offset.
    void layoutGlyphs();

    QString m_text;
    QFont m_font;
    double m_speed = 0;
    double m_curveHeight = 40;
    bool m_running = false;
    double m_offset = 0;
    double m_loopWidth = MarqueeMotion::gap;
    double m_step = 0;
    QVariantList m_glyphs;
    QList<double> m_glyphStarts;
    QList<double> m_glyphWidths;
    QList<QPointer<QQuickItem>> m_glyphItems;
    QPointer<QQuickItem> m_layer;
    QTimer m_timer;
};

} // namespace orvix
