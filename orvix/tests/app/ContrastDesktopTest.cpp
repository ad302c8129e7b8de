// Whether every screen of the real main window can be read, light and dark: each visible text is measured
// against what the window actually draws under it (a grab of the window, not the colours the QML declares), and
// the boundaries of switches, text fields, check boxes and segmented controls against what lies around them,
// by the contrast ratios of the Web Content Accessibility Guidelines: 4.5:1 for text (3:1 for large text: 24 px,
// or 18.66 px and bold) and 3:1 for a control's boundary and for a symbol (its most opaque pixels against what
// lies under it); a field's fill must be of the scheme it is drawn in. Every sheet, confirmation and alert is
// opened over its screen and measured alone, with no part drawn in Qt's own style. Disabled controls and their
// texts are left out, as
// the guidelines leave them out. Runs in a desktop session of its own with Qt Quick's software renderer (see
// "ContrastDesktopTest.InAPrivateDesktop"), whose flat fills come back from the grab as exact colours.
#include "FakePlatform.h"
#include "PlayableRecording.h"
#include "QtStyleParts.h"
#include "TestSupport.h"
#include "effects/CurvedMarquee.h"
#include "home/HomeViewModel.h"
#include "intake/URLSummarizationSheetModel.h"
#include "meetings/MeetingSettingsTemplatesHost.h"
#include "meetings/MeetingsViewModel.h"
#include "onboarding/OnboardingFlow.h"
#include "providers/AIProvider.h"
#include "providers/APIKeyManager.h"
#include "providers/CustomAIModel.h"
#include "recorder/MiniRecorderWindowModel.h"
#include "routing/LLMRoutingRecords.h"
#include "settings/AdvancedSettingsModel.h"
#include "settings/SettingsKeys.h"
#include "settings/SettingsWindowModel.h"
#include "shell/AppScenes.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "store/ModelContainer.h"
#include "store/ModelContext.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptPageModel.h"
#include "transcripts/TranscriptsLibraryModel.h"
#include "windows/MainViewModel.h"
#include "windows/MainWindowCoordinator.h"
#include "windows/NavigationItem.h"

#include <QDir>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSGRendererInterface>
#include <QSet>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iostream>

using namespace orvix;
using orvix::test::waitUntil;

namespace {

bool contrastDesktopSkipped()
{
    return !qEnvironmentVariableIsSet("ORVIX_CONTRAST_DESKTOP") || qEnvironmentVariableIsEmpty("DISPLAY");
}

double contrastChannel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor& color)
{
    return 0.2126 * contrastChannel(color.red()) + 0.7152 * contrastChannel(color.green())
        + 0.0722 * contrastChannel(color.blue());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `color`, with its alpha, drawn over the opaque `under`.
QColor contrastBlend(const QColor& color, const QColor& under)
{
    const double a = color.alphaF();
    const auto mix = [a](int over, int below) { return int(std::lround(a * over + (1 - a) * below)); };
    return QColor(mix(color.red(), under.red()), mix(color.green(), under.green()), mix(color.blue(), under.blue()));
}

QString contrastHex(const QColor& color)
{
    return color.name(QColor::HexRgb);
}

// How far apart two colours are, channel by channel (the largest difference).
int contrastDistance(const QColor& a, const QColor& b)
{
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// The contrast bars: text, large text, and a control's boundary.
constexpr double textBar = 4.5;
constexpr double largeTextBar = 3.0;
constexpr double boundaryBar = 3.0;

TEST(ContrastRatioTest, MeetsTheGuidelinesFigures)
{
    struct Case {
        QColor a, b;
        double ratio;
    };
    // Black on white is the largest ratio there is; the grey of #767676 is the lightest that holds 4.5:1 on
    // white, #777777 just misses it, #595959 holds 7:1; a colour against itself is 1:1.
    for (const Case& c : {Case{Qt::black, Qt::white, 21.0}, Case{QColor(0x767676), Qt::white, 4.54},
             Case{QColor(0x777777), Qt::white, 4.48}, Case{QColor(0x2b2b2b), QColor(0x2b2b2b), 1.0},
             Case{QColor(0x595959), Qt::white, 7.0}}) {
        EXPECT_NEAR(contrastRatio(c.a, c.b), c.ratio, 0.01) << contrastHex(c.a).toStdString();
        EXPECT_NEAR(contrastRatio(c.b, c.a), c.ratio, 0.01) << "the ratio has no direction";
    }
    // Half-transparent white over black is mid grey.
    EXPECT_EQ(contrastBlend(QColor(255, 255, 255, 128), Qt::black), QColor(128, 128, 128));
}

// One screen as drawn, and what fails on it.
class ContrastAudit {
public:
    ContrastAudit(const QImage& grab, QString screen, QString scheme)
        : m_image(grab.convertToFormat(QImage::Format_RGB32))
        , m_screen(std::move(screen))
        , m_scheme(std::move(scheme))
    {
        m_scale = m_image.devicePixelRatio();
        m_bounds = QRectF(QPointF(0, 0), QSizeF(m_image.size()) / m_scale);
    }

    void walk(QQuickItem* root) { visit(root, 1.0, m_bounds); }

    int checked = 0;
    int outlines = 0; // of them, control outlines
    int symbols = 0; // of them, symbols
    int fills = 0; // of them, fields' fills
    QStringList unmeasuredFills; // fields in view too little to measure their fill
    QStringList failures;
    const QImage& image() const { return m_image; }

private:
    // The main window also holds the browser engine's items, which draw nothing of ours and come from a library
    // built without run-time type information: the walk leaves them out.
    __attribute__((no_sanitize("vptr"))) void visit(QQuickItem* item, double opacity, QRectF clip)
    {
        if (!item || !item->isVisible() || item->inherits("QQuickWebEngineView"))
            return;
        opacity *= item->opacity();
        if (opacity < 0.05)
            return;
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // Disabled controls, and what they hold, are left out: the guidelines ask nothing of them.
        if (!item->isEnabled())
            return;
        if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit"))
            checkText(item, opacity, box & clip);
        if (item->inherits("QQuickSwitch"))
            checkSwitch(item, clip);
        else if (item->inherits("QQuickCheckBox"))
            checkEdges(item, qvariant_cast<QQuickItem*>(item->property("indicator")), clip, "check box");
        else if (item->inherits("QQuickComboBox")) {
            auto* background = qvariant_cast<QQuickItem*>(item->property("background"));
            checkEdges(item, background, clip, "drop-down boundary");
            checkSchemeFill(item, background, clip, "drop-down");
        } else if ((item->inherits("QQuickTextField") || item->inherits("QQuickTextArea"))
            && !item->property("readOnly").toBool() && qvariant_cast<QQuickItem*>(item->property("background"))) {
            checkEdges(item, item, clip, "text field border");
            checkSchemeFill(item, qvariant_cast<QQuickItem*>(item->property("background")), clip, "text field");
        } else if (item->inherits("QQuickImage"))
            checkSymbol(item, opacity, clip);
        if (item->objectName() == u"segmentedPickerRow" || item->objectName() == u"segmentedFieldControl"
            || item->property("segmentedControl").toBool())
            checkSegments(item, clip);
        if (item->clip())
            clip &= box;
        for (QQuickItem* child : item->childItems())
            visit(child, opacity, clip);
    }

    QRect pixels(const QRectF& logical) const
    {
        return QRectF(logical.topLeft() * m_scale, logical.size() * m_scale).toAlignedRect() & m_image.rect();
    }

    // The colour most pixels of `area` have, leaving out those of `hole`: under a text, its background, as glyphs
    // cover less of their box than what lies between and around them.
    std::optional<QColor> commonColour(const QRect& area, const QRect& hole = {}) const
    {
        QHash<QRgb, int> counts;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const QRgb* line = reinterpret_cast<const QRgb*>(m_image.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x)
                if (!hole.contains(x, y))
                    ++counts[line[x] | 0xff000000u];
        }
        QRgb best = 0;
        int bestCount = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > bestCount)
                best = it.key(), bestCount = it.value();
        if (!bestCount)
            return std::nullopt;
        return QColor::fromRgb(best);
    }

    QColor pixel(QPoint at) const { return QColor::fromRgb(m_image.pixel(at)); }

    static QString describe(QQuickItem* item)
    {
        QString text = item->property("text").toString().simplified();
        if (text.size() > 60)
            text = text.left(57) + QStringLiteral("...");
        const QString name
            = item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : item->objectName();
        return QStringLiteral("%1 \"%2\"").arg(name, text);
    }

    void fail(const QString& what, QQuickItem* item, double ratio, double bar, const QColor& a, const QColor& b)
    {
        failures << QStringLiteral("%1 (%2): %3 %4: %5:1 < %6:1 (%7 against %8)")
                        .arg(m_screen, m_scheme, what, describe(item), QString::number(ratio, 'f', 2),
                            QString::number(bar), contrastHex(a), contrastHex(b));
    }

    void checkText(QQuickItem* item, double opacity, const QRectF& visibleBox)
    {
        const QString text = item->property("text").toString();
        if (text.trimmed().isEmpty() || visibleBox.width() < 2 || visibleBox.height() < 2)
            return;
        QColor colour = item->property("color").value<QColor>();
        colour.setAlphaF(float(colour.alphaF() * opacity));
        if (colour.alphaF() < 0.05)
            return;
        const QRect area = pixels(visibleBox.adjusted(-2, -2, 2, 2) & m_bounds);
        std::optional<QColor> under = commonColour(area);
        if (!under)
            return;
        // A large bold figure, or a text on a gradient, covers more of its box than any one colour under it: when
        // the box's common colour is the text's own, what lies just around the box is what it is drawn on.
        if (const std::optional<QColor> around = surroundings(visibleBox, m_bounds); around
            && (contrastDistance(*under, colour) < 16 || contrastDistance(*under, contrastBlend(colour, *around)) < 16))
            under = around;
        const QFont font = item->property("font").value<QFont>();
        const int pixelSize = QFontInfo(font).pixelSize();
        const bool large = pixelSize >= 24 || (pixelSize >= 19 && font.weight() >= QFont::Bold);
        const double bar = large ? largeTextBar : textBar;
        const QColor drawn = contrastBlend(colour, *under);
        const double ratio = contrastRatio(drawn, *under);
        ++checked;
        if (ratio + 0.005 < bar)
            fail(QStringLiteral("text"), item, ratio, bar, drawn, *under);
    }

    // What lies around `box`: the common colour of a ring 2 to 5 pixels outside it.
    std::optional<QColor> surroundings(const QRectF& box, const QRectF& clip) const
    {
        const QRect outer = pixels(box.adjusted(-5, -5, 5, 5) & clip);
        const QRect inner = pixels(box.adjusted(-2, -2, 2, 2));
        return commonColour(outer, inner);
    }

    // The largest contrast a pixel of `strip` has with `against`.
    double strongest(const QRect& strip, const QColor& against) const
    {
        double best = 1.0;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                best = std::max(best, contrastRatio(pixel({x, y}), against));
        return best;
    }

    // A symbol (an image drawn from "image://symbol/…", on its own or as a control's icon) is a graphical object:
    // its most opaque pixels, as the window draws them, must hold 3:1 against what lies under it. Which pixels
    // those are comes from the drawing itself, asked of the image provider at the size it is painted; what lies
    // under it is the commonest colour around and between its strokes. Only a symbol wholly in view is measured.
    void checkSymbol(QQuickItem* item, double opacity, const QRectF& clip)
    {
        static const QString scheme = QStringLiteral("image://symbol/");
        const QString url = item->property("source").toUrl().toString();
        if (!url.startsWith(scheme) || opacity < 0.05)
            return;
        const QSizeF painted(item->property("paintedWidth").toReal(), item->property("paintedHeight").toReal());
        if (painted.width() < 6 || painted.height() < 6)
            return;
        // Painted centred in the item, as an image's default alignment puts it.
        const QPointF offset((item->width() - painted.width()) / 2, (item->height() - painted.height()) / 2);
        const QRect box = pixels(item->mapRectToScene(QRectF(offset, painted)));
        const QRect around = box.adjusted(-3, -3, 3, 3);
        if (box.width() < 6 || box.height() < 6 || !pixels(clip).contains(around) || !m_image.rect().contains(around))
            return;
        QQmlEngine* engine = qmlEngine(item);
        auto* provider
            = engine ? dynamic_cast<QQuickImageProvider*>(engine->imageProvider(QStringLiteral("symbol"))) : nullptr;
        if (!provider)
            return;
        QSize drawnSize;
        QImage shape = provider->requestImage(url.mid(scheme.size()), &drawnSize, box.size());
        if (shape.isNull())
            return;
        if (shape.size() != box.size())
            shape = shape.scaled(box.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        shape = shape.convertToFormat(QImage::Format_ARGB32);
        int mostOpaque = 0;
        for (int y = 0; y < shape.height(); ++y)
            for (int x = 0; x < shape.width(); ++x)
                mostOpaque = std::max(mostOpaque, qAlpha(shape.pixel(x, y)));
        if (mostOpaque < 32) // a name without a drawing
            return;
        const auto alphaAt
            = [&](int x, int y) { return box.contains(x, y) ? qAlpha(shape.pixel(x - box.left(), y - box.top())) : 0; };
        QHash<QRgb, int> counts;
        for (int y = around.top(); y <= around.bottom(); ++y)
            for (int x = around.left(); x <= around.right(); ++x)
                if (alphaAt(x, y) == 0)
                    ++counts[m_image.pixel(x, y) | 0xff000000u];
        if (counts.isEmpty())
            return;
        QRgb under = 0;
        int underCount = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > underCount)
                under = it.key(), underCount = it.value();
        const QColor background = QColor::fromRgb(under);
        double best = 1.0;
        QColor drawn = background;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (alphaAt(x, y) * 4 >= mostOpaque * 3)
                    if (const double ratio = contrastRatio(pixel({x, y}), background); ratio > best)
                        best = ratio, drawn = pixel({x, y});
        ++checked, ++symbols;
        if (best + 0.005 < boundaryBar)
            failures << QStringLiteral("%1 (%2): symbol %3 in %4: %5:1 < %6:1 (%7 against %8)")
                            .arg(m_screen, m_scheme, url.mid(scheme.size()).section(u'?', 0, 0), symbolOwner(item),
                                QString::number(best, 'f', 2), QString::number(boundaryBar), contrastHex(drawn),
                                contrastHex(background));
    }

    // The nearest named item holding a symbol, and the text or name of the control around it.
    static QString symbolOwner(QQuickItem* item)
    {
        QStringList path;
        for (QQuickItem* step = item; step && path.size() < 3; step = step->parentItem()) {
            QString named = step->objectName();
            if (named.isEmpty())
                named = step->property("text").toString().simplified().left(40);
            if (!named.isEmpty())
                path.prepend(named);
        }
        return path.isEmpty() ? QString::fromLatin1(item->metaObject()->className()) : path.join(QLatin1String(" > "));
    }

    // A boundary is seen when, across one of the box's edges at its middle, a pixel within its outer three (its
    // border, or its fill) stands out from what lies just outside that edge.
    void checkEdges(QQuickItem* item, QQuickItem* boundary, const QRectF& clip, const char* what)
    {
        if (!boundary || !boundary->isVisible())
            return;
        const QRectF logical = boundary->mapRectToScene(QRectF(0, 0, boundary->width(), boundary->height()));
        const QRect box = pixels(logical);
        const QRect visible = pixels(clip);
        if (box.width() < 6 || box.height() < 6 || !visible.contains(box.adjusted(-4, -4, 4, 4)))
            return;
        const int depth = int(std::ceil(3 * m_scale)), gap = int(std::ceil(3 * m_scale));
        const QPoint mid = box.center();
        struct Edge {
            QRect inside;
            QPoint outside;
        };
        const Edge edges[] = {
            {QRect(box.left(), mid.y(), depth, 1), QPoint(box.left() - gap, mid.y())},
            {QRect(box.right() - depth + 1, mid.y(), depth, 1), QPoint(box.right() + gap, mid.y())},
            {QRect(mid.x(), box.top(), 1, depth), QPoint(mid.x(), box.top() - gap)},
            {QRect(mid.x(), box.bottom() - depth + 1, 1, depth), QPoint(mid.x(), box.bottom() + gap)},
        };
        double best = 0;
        QColor bestInside, bestOutside;
        for (const Edge& edge : edges) {
            const QColor outside = pixel(edge.outside);
            const double ratio = strongest(edge.inside, outside);
            if (ratio > best) {
                best = ratio;
                bestOutside = outside;
                bestInside = pixel(edge.inside.topLeft());
            }
        }
        ++checked, ++outlines;
        if (best + 0.005 < boundaryBar)
            fail(QString::fromLatin1(what), item, best, boundaryBar, bestInside, bestOutside);
    }

    // A field's fill is of the scheme it is drawn in: darker than mid grey (a relative luminance of 0.18) in the
    // dark scheme, lighter in the light one. A light box on a dark window holds its contrast and still does not
    // belong there. What of the field its view shows is measured, inside its outline: a field cut by the edge of
    // a scrolling list (or by a rounding of a pixel) is still drawn there. One scrolled wholly out of view is
    // drawn nowhere; one whose visible part is too thin to hold a fill inside its outline is named as unmeasured.
    void checkSchemeFill(QQuickItem* item, QQuickItem* field, const QRectF& clip, const char* what)
    {
        if (!field || !field->isVisible())
            return;
        const QRect whole = pixels(field->mapRectToScene(QRectF(0, 0, field->width(), field->height())));
        if (whole.width() < 12 || whole.height() < 12)
            return;
        const QRect box = whole.adjusted(3, 3, -3, -3) & pixels(clip);
        if (box.isEmpty())
            return;
        if (box.width() < 4 || box.height() < 4) {
            unmeasuredFills << describe(item);
            return;
        }
        const std::optional<QColor> fill = commonColour(box);
        if (!fill)
            return;
        const bool dark = m_scheme == u"dark";
        const double luminance = relativeLuminance(*fill);
        ++checked, ++fills;
        if (dark ? luminance > 0.18 : luminance < 0.18)
            failures << QStringLiteral("%1 (%2): %3 %4: a fill of the other scheme (%5, relative luminance %6)")
                            .arg(m_screen, m_scheme, QString::fromLatin1(what), describe(item), contrastHex(*fill),
                                QString::number(luminance, 'f', 2));
    }

public:
    // A focus ring (a border two pixels wide) against the colours next to it at the middle of each of its edges:
    // outside it, and inside it the two pixels of the gap between it and its control (of which the clearer
    // counts: a neighbour's one-pixel outline may lie in the gap). Each of the four edges must hold 3:1 with both,
    // or the ring is lost on that side.
    void checkRing(QQuickItem* ring, QQuickItem* owner)
    {
        const QRect box = pixels(ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height())));
        if (box.width() < 10 || box.height() < 10 || !m_image.rect().adjusted(2, 2, -2, -2).contains(box))
            return;
        const QPoint mid = box.center();
        struct Edge {
            const char* side;
            QPoint ring, inward, outside; // ring: the border's inner pixel; inward: one pixel towards the control
        };
        const Edge edges[] = {
            {"left", {box.left() + 1, mid.y()}, {1, 0}, {box.left() - 2, mid.y()}},
            {"right", {box.right() - 1, mid.y()}, {-1, 0}, {box.right() + 2, mid.y()}},
            {"top", {mid.x(), box.top() + 1}, {0, 1}, {mid.x(), box.top() - 2}},
            {"bottom", {mid.x(), box.bottom() - 1}, {0, -1}, {mid.x(), box.bottom() + 2}},
        };
        ++checked, ++outlines;
        for (const Edge& edge : edges) {
            const QColor drawn = pixel(edge.ring);
            const QColor gapNear = pixel(edge.ring + edge.inward), gapFar = pixel(edge.ring + 2 * edge.inward);
            const QColor inside = contrastRatio(drawn, gapNear) >= contrastRatio(drawn, gapFar) ? gapNear : gapFar;
            for (const auto& [next, where] : {std::pair{inside, "inside"}, {pixel(edge.outside), "outside"}}) {
                const double ratio = contrastRatio(drawn, next);
                if (ratio + 0.005 < boundaryBar)
                    fail(QStringLiteral("focus ring (%1 edge, %2)").arg(QLatin1String(edge.side), QLatin1String(where)),
                        owner, ratio, boundaryBar, drawn, next);
            }
        }
    }

private:
    // A switch's track, off and on, against what lies around it: the end of the track the handle is not at.
    void checkSwitch(QQuickItem* item, const QRectF& clip)
    {
        auto* indicator = qvariant_cast<QQuickItem*>(item->property("indicator"));
        if (!indicator || !indicator->isVisible())
            return;
        const QRectF logical = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
        const std::optional<QColor> around = surroundings(logical, clip);
        const QRect box = pixels(logical);
        if (!around || box.width() < 8 || !pixels(clip).contains(box))
            return;
        const bool on = item->property("checked").toBool();
        const int quarter = box.width() / 4;
        const QRect end = on ? QRect(box.left(), box.center().y() - 1, quarter, 3)
                             : QRect(box.right() - quarter + 1, box.center().y() - 1, quarter, 3);
        const double ratio = strongest(end, *around);
        ++checked, ++outlines;
        if (ratio + 0.005 < boundaryBar)
            fail(on ? QStringLiteral("switch track (on)") : QStringLiteral("switch track (off)"), item, ratio,
                boundaryBar, pixel(end.center()), *around);
    }

    // A segmented control: its outline against what lies around it, and its chosen segment against the others.
    void checkSegments(QQuickItem* row, const QRectF& clip)
    {
        // A control scrolled out of its view is not drawn where it lies.
        if (!pixels(clip).contains(pixels(row->mapRectToScene(QRectF(0, 0, row->width(), row->height())))))
            return;
        checkEdges(row, row, clip, "segmented control");
        QList<QColor> fills;
        QColor chosen;
        QQuickItem* chosenItem = nullptr;
        for (QQuickItem* segment : row->childItems()) {
            if (!segment->isVisible() || segment->width() < 4)
                continue;
            const QRectF logical = segment->mapRectToScene(QRectF(0, 0, segment->width(), segment->height()));
            // The segment's fill, a little inside its edge where its label does not reach.
            const QRect box = pixels(logical);
            const QRect band(box.left() + int(3 * m_scale), box.top() + int(3 * m_scale), int(4 * m_scale),
                box.height() - int(6 * m_scale));
            const std::optional<QColor> fill = commonColour(band & m_image.rect());
            if (!fill)
                continue;
            const bool isChosen = segment->property("isSelected").toBool() || segment->property("highlighted").toBool();
            if (isChosen)
                chosen = *fill, chosenItem = segment;
            else
                fills << *fill;
        }
        if (!chosenItem || fills.isEmpty())
            return;
        ++checked, ++outlines;
        const double ratio = contrastRatio(chosen, fills.first());
        if (ratio + 0.005 < boundaryBar)
            fail(QStringLiteral("chosen segment"), chosenItem, ratio, boundaryBar, chosen, fills.first());
    }

    QImage m_image;
    QString m_screen, m_scheme;
    qreal m_scale = 1;
    QRectF m_bounds;
};

// A transcript whose AI enhancement failed, and a meeting with two speakers.
std::shared_ptr<Transcript> contrastTranscript(store::ModelContext& context, const QString& name, int minutesAgo)
{
    auto transcript = std::make_shared<Transcript>();
    transcript->setName(name);
    transcript->setText(QStringLiteral("We moved the budget review to Thursday and agreed on the travel limits."));
    transcript->setStatus(TranscriptionStatus::completed);
    transcript->setCreatedAt(QDateTime::currentDateTimeUtc().addSecs(-60LL * minutesAgo));
    transcript->setMediaDurationSeconds(95);
    context.insert(transcript);
    return transcript;
}

// The speakers' segments, one each; gives the first segment's id.
QString contrastSpeakers(const std::shared_ptr<Transcript>& transcript, const QStringList& speakers)
{
    QString first;
    qint64 order = 0;
    for (const QString& name : speakers) {
        auto speaker = std::make_shared<Speaker>();
        speaker->setSpeakerId(order + 1);
        speaker->setDisplayName(name);
        speaker->setTranscript(transcript);
        auto segment = std::make_shared<SpeakerSegment>();
        segment->setText(transcript->text());
        segment->setOrderIndex(order++);
        segment->setSpeaker(speaker);
        segment->setTranscript(transcript);
        if (first.isEmpty())
            first = segment->id().toString(QUuid::WithoutBraces);
    }
    return first;
}

QQuickItem* contrastVisibleItem(QQuickItem* item, const QString& name)
{
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    if (item->inherits("QQuickWebEngineView"))
        return nullptr;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = contrastVisibleItem(child, name))
            return found;
    return nullptr;
}

// A web address on this machine where nothing listens: a port the system gave out and that was let go again.
QString contrastRefusingAddress()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost))
        return QStringLiteral("http://127.0.0.1:9/article.html");
    const quint16 port = server.serverPort();
    server.close();
    // A web page's address: the application fetches it at once. An address without one is first taken for a
    // video and handed twice to yt-dlp, whose runs took 4-7 s each on a loaded machine, so that the failure came
    // after the test's guard while nothing was wrong.
    return QStringLiteral("http://127.0.0.1:%1/article.html").arg(port);
}

// The first visible item whose property `name` reads `value`.
QQuickItem* contrastVisibleItemWithProperty(QQuickItem* item, const char* name, const QString& value)
{
    if (!item || !item->isVisible() || item->inherits("QQuickWebEngineView"))
        return nullptr;
    if (item->property(name).toString() == value)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = contrastVisibleItemWithProperty(child, name, value))
            return found;
    return nullptr;
}

QQuickItem* contrastVisibleItemWithText(QQuickItem* item, const QString& text)
{
    return contrastVisibleItemWithProperty(item, "text", text);
}

// Each item drawn under `item` (itself too), the browser engine's left out as in the audit's walk: visit(item,
// context), in the order of the items' tree.
using ContrastItemVisit = void (*)(QQuickItem* item, void* context);
__attribute__((no_sanitize("vptr"))) void contrastForEachDrawnItem(
    QQuickItem* item, ContrastItemVisit visit, void* context)
{
    if (!item || item->inherits("QQuickWebEngineView"))
        return;
    visit(item, context);
    for (QQuickItem* child : item->childItems())
        contrastForEachDrawnItem(child, visit, context);
}

// The fades and colour changes of one item (a Behavior on its opacity or a colour) not yet at their end, added to
// the list at `context`.
__attribute__((no_sanitize("vptr"))) void contrastAddTransitionsUnderway(QQuickItem* item, void* context)
{
    for (QObject* child : item->children()) {
        if (!child->inherits("QQuickBehavior") || !child->property("enabled").toBool())
            continue;
        const QVariant target = child->property("targetValue");
        const auto property = child->property("targetProperty").value<QQmlProperty>();
        if (!target.isValid() || !property.isValid())
            continue;
        const QVariant now = property.read();
        const bool moving = property.name() == u"opacity"
            ? !qFuzzyCompare(1.0 + now.toReal(), 1.0 + target.toReal())
            : now.metaType() == QMetaType::fromType<QColor>() && now.value<QColor>() != target.value<QColor>();
        if (moving)
            *static_cast<QStringList*>(context)
                << QStringLiteral("%1 of %2")
                       .arg(property.name(),
                           item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                        : item->objectName());
    }
}

// The fades and colour changes under `item` not yet at their end. A screen grabbed mid-fade reads fainter than it
// ever rests, and on a busy machine two grabs can look alike while a slow fade goes on between them (a symbol or
// two is fewer pixels than a caret's blink).
QStringList contrastTransitionsUnderway(QQuickItem* item)
{
    QStringList underway;
    contrastForEachDrawnItem(item, &contrastAddTransitionsUnderway, &underway);
    return underway;
}

// Starts or stops (as the bool at `context` says) the arched marquees of one item.
__attribute__((no_sanitize("vptr"))) void contrastRunItemsMarquees(QQuickItem* item, void* context)
{
    for (QObject* child : item->children())
        if (auto* marquee = qobject_cast<CurvedMarqueeModel*>(child))
            marquee->setRunning(*static_cast<bool*>(context));
}

// Starts or stops every arched marquee the window draws. A marquee's model belongs to the item that shows it,
// which a loaded page's items do not hold as their children in the object tree: they are found by the items
// drawn.
void contrastRunMarquees(QQuickItem* item, bool running)
{
    contrastForEachDrawnItem(item, &contrastRunItemsMarquees, &running);
}

// Frames drawn until two grabs in a row are the same but for a caret's blink and no fade or change of colour is
// under way: the screen has settled. The last grab is returned, to be measured as it is: nothing moves between it
// and the caller's walk of the items, as no event is handled in between.
QImage contrastSettle(QQuickWindow& window)
{
    QImage previous = window.grabWindow();
    QStringList underway;
    QRect changing; // where the last two grabs differ
    int differing = 0;
    const bool settled = waitUntil([&] {
        QTest::qWait(50);
        const QImage next = window.grabWindow();
        differing = 0;
        changing = {};
        if (next.size() == previous.size())
            for (int y = 0; y < next.height(); ++y)
                for (int x = 0; x < next.width(); ++x)
                    if (next.pixel(x, y) != previous.pixel(x, y))
                        ++differing, changing |= QRect(x, y, 1, 1);
        underway = contrastTransitionsUnderway(window.contentItem());
        const bool still = next.size() == previous.size() && differing < 200 && underway.isEmpty();
        previous = next;
        return still;
    });
    EXPECT_TRUE(settled) << "the window never settled: " << differing << " pixels change in (" << changing.x() << ", "
                         << changing.y() << ") " << changing.width() << " × " << changing.height()
                         << "; under way: " << underway.join(", ").toStdString();
    return previous;
}

struct ContrastScreen {
    QString name;
    std::function<void()> open;
    QString shownBy; // the object name of an item the screen shows once it is up
    QString screenshot = {}; // the name of its pictures in ORVIX_SCREENSHOT_DIR; none: no pictures
    // The object name of the sheet, menu or list that `open` shows over the screen, measured alone (what lies
    // under a modal sheet is dimmed, under a menu hidden) and closed again once measured; none: the whole window.
    QString popup = {};
    // The object name of the window of its own that `open` shows (a sheet in a window), measured in place of the
    // main window and pictured at its own size; none: the main window.
    QString topLevel = {};
    // How many fields' fills the screen must have measured: where its fields are the point of the screen.
    int fieldFills = 0;
};

QQuickWindow* contrastTopLevel(const QString& name)
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->objectName() == name && window->isVisible())
            return qobject_cast<QQuickWindow*>(window);
    return nullptr;
}

// The popups of that name that an item of the window holds: a popup belongs to the item that declares it (or
// that a component made it for), which the window's own object tree does not always hold (a list's delegate).
// The browser engine's objects are left out, as in the walks above.
__attribute__((no_sanitize("vptr"))) void contrastPopupsUnder(
    QQuickItem* item, const QString& name, QList<QObject*>& found)
{
    if (!item || !item->isVisible() || item->inherits("QQuickWebEngineView"))
        return;
    for (QObject* child : item->children())
        if (child->objectName() == name && child->inherits("QQuickPopup") && !found.contains(child))
            found << child;
    for (QQuickItem* child : item->childItems())
        contrastPopupsUnder(child, name, found);
}

__attribute__((no_sanitize("vptr"))) QList<QObject*> contrastPopups(QQuickWindow& window, const QString& name)
{
    // A page that is going (a screen left a moment ago) is hidden, and its popups are left with it.
    QList<QObject*> found = window.findChildren<QObject*>(name, Qt::FindDirectChildrenOnly);
    contrastPopupsUnder(window.contentItem(), name, found);
    return found;
}

// The popup of that name that is showing, if one is.
QObject* contrastShownPopup(QQuickWindow& window, const QString& name)
{
    for (QObject* popup : window.findChildren<QObject*>(name))
        if (popup->property("opened").toBool())
            return popup;
    for (QObject* popup : contrastPopups(window, name))
        if (popup->property("opened").toBool())
            return popup;
    return nullptr;
}

// The first visible item whose QML type is `type`.
QQuickItem* contrastVisibleItemOfType(QQuickItem* item, const char* type)
{
    if (!item || !item->isVisible() || item->inherits("QQuickWebEngineView"))
        return nullptr;
    if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String(type) + u'_'))
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = contrastVisibleItemOfType(child, type))
            return found;
    return nullptr;
}

// What a popup draws: the item that holds its background and content.
QQuickItem* contrastPopupItem(QObject* popup)
{
    auto* content = qvariant_cast<QQuickItem*>(popup->property("contentItem"));
    return content ? content->parentItem() : nullptr;
}

// The visible control of that name pressed: its own `clicked()` where it has one (what a press and release
// emit, without racing a sheet that is still closing over it), else a press and release at its middle.
bool contrastClick(QQuickWindow& window, const QString& name)
{
    QQuickItem* item = contrastVisibleItem(window.contentItem(), name);
    if (!item)
        return false;
    if (item->metaObject()->indexOfSignal("clicked()") >= 0)
        return QMetaObject::invokeMethod(item, "clicked");
    QTest::mouseClick(&window, Qt::LeftButton, {}, item->mapToScene(item->boundingRect().center()).toPoint());
    return true;
}

// The application with one transcript of each kind in its store, its desktop asking for no animations.
struct ContrastFixture {
    test::FakePlatform fakes;
    test::TempDir recordings;
    std::shared_ptr<Transcript> failed, meeting;
    QString firstSegmentId; // of the meeting's
    std::optional<OrvixApp> app;
    QQuickWindow* window = nullptr;
    QHash<QString, int> failuresPerScheme;
    int backdropsChecked = 0;
    int symbolsChecked = 0;
    QStringList failures;

    ContrastFixture()
    {
        fakes.desktopAppearance.setAnimationsEnabled(false);
        store::ModelContext& context = fakes.modelContainer.mainContext();
        failed = contrastTranscript(context, QStringLiteral("Budget call"), 30);
        failed->setProcessingErrorMessage(QStringLiteral("The language model could not be reached."));
        // A model the user added on an endpoint of this machine (nothing calls it), so that the Advanced page lists
        // one with its Delete button where the OpenAI-compatible provider is chosen.
        context.insert(CustomAIModel::make({.name = QStringLiteral("Team endpoint"),
            .provider = AIProvider::Configurable::openaiCompatible,
            .modelId = QStringLiteral("team-model"),
            .customEndpointBaseURL = QStringLiteral("http://127.0.0.1:9/v1")}));
        context.save();
    }

    // With its recording on this device, which the fake player plays: the recording's sheets open on it.
    void addMeeting()
    {
        store::ModelContext& context = fakes.modelContainer.mainContext();
        meeting = contrastTranscript(context, QStringLiteral("Quarterly planning"), 90);
        firstSegmentId = contrastSpeakers(meeting, {QStringLiteral("Ann"), QStringLiteral("Bo")});
        test::attachPlayableRecording(fakes, *meeting, recordings.path(), QStringLiteral("planning.wav"), 95);
    }

    // Onboarding keeps the desktop's look: the desktop asks for the scheme and the application's palette is
    // what a desktop in that scheme gives.
    void useDesktopScheme(const QString& scheme)
    {
        const bool dark = scheme == u"dark";
        fakes.desktopAppearance.setColorPreference(
            dark ? DesktopAppearance::ColorPreference::dark : DesktopAppearance::ColorPreference::light);
        QGuiApplication::setPalette(
            AppScenes::palette(dark ? AppScenes::ColorScheme::dark : AppScenes::ColorScheme::light));
    }

    // The main window in the scheme the user chose in the settings, on a desktop that stays light with Qt's own
    // palette: the user's choice is what every text must follow.
    void useUserScheme(const QString& scheme)
    {
        fakes.desktopAppearance.setColorPreference(DesktopAppearance::ColorPreference::light);
        QGuiApplication::setPalette(QPalette());
        app->settings().setValue(SettingsKeys::userColorSchemeMacOS, scheme);
    }

    void audit(const ContrastScreen& screen, const QString& scheme)
    {
        screen.open();
        QQuickWindow* target = window;
        if (!screen.topLevel.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return (target = contrastTopLevel(screen.topLevel)) && target->isExposed(); }))
                << screen.name.toStdString() << ": " << screen.topLevel.toStdString() << " never showed";
        }
        QQuickItem* shown = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (shown = contrastVisibleItem(target->contentItem(), screen.shownBy)); }))
            << screen.name.toStdString() << " never showed " << screen.shownBy.toStdString();
        // A screen that fades in is measured once it is whole: two grabs alike while its fade has not yet begun
        // (a busy machine) would otherwise measure it nearly transparent.
        const auto shownOpacity = [&] {
            double opacity = 1;
            for (QQuickItem* item = shown; item; item = item->parentItem())
                opacity *= item->opacity();
            return opacity;
        };
        ASSERT_TRUE(waitUntil([&] { return shownOpacity() > 0.99; }))
            << screen.name.toStdString() << ": " << screen.shownBy.toStdString() << " stays at an opacity of "
            << shownOpacity();
        QObject* popup = nullptr;
        if (!screen.popup.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return (popup = contrastShownPopup(*target, screen.popup)); }))
                << screen.name.toStdString() << ": " << screen.popup.toStdString() << " never opened";
        }
        ContrastAudit audit(contrastSettle(*target), screen.name, scheme);
        audit.walk(popup ? contrastPopupItem(popup) : target->contentItem());
        // No control on it may draw a part in Qt's own style, whose shades are the desktop palette's.
        test::QtStyleParts styleParts;
        styleParts.walk(popup ? contrastPopupItem(popup) : target->contentItem());
        for (const QString& part : std::as_const(styleParts.found))
            failures << QStringLiteral("%1 (%2): %3").arg(screen.name, scheme, part);
        failuresPerScheme[scheme] += int(styleParts.found.size());
        // Each grab measured, to look at what a failure names (by hand; nothing is asserted of the files).
        if (const QString folder = qEnvironmentVariable("ORVIX_CONTRAST_GRABS"); !folder.isEmpty())
            audit.image().save(QDir(folder).filePath(
                QStringLiteral("%1-%2.png")
                    .arg(QString(screen.name).replace(QRegularExpression("[^A-Za-z]+"), "-"), scheme)));
        EXPECT_GT(audit.checked, 0) << screen.name.toStdString() << ": nothing was measured";
        std::cout << "contrast: " << screen.name.toStdString() << " (" << scheme.toStdString() << "): " << audit.checked
                  << " measured (" << audit.outlines << " control outlines, " << audit.symbols << " symbols, "
                  << audit.fills << " field fills), " << audit.failures.size() << " below the bar" << std::endl;
        if (!audit.unmeasuredFills.isEmpty())
            std::cout << "contrast: " << screen.name.toStdString() << " (" << scheme.toStdString()
                      << "): fills too little in view to measure: "
                      << audit.unmeasuredFills.join(QStringLiteral(", ")).toStdString() << std::endl;
        EXPECT_GE(audit.fills, screen.fieldFills)
            << screen.name.toStdString() << " (" << scheme.toStdString() << "): its fields' fills were not measured ("
            << audit.unmeasuredFills.join(QStringLiteral(", ")).toStdString() << ")";
        failuresPerScheme[scheme] += int(audit.failures.size());
        failures << audit.failures;
        symbolsChecked += audit.symbols;
        if (target == window && !popup)
            checkBackdrops(screen.name, scheme);
        if (target == window) {
            saveScreenshots(screen, scheme);
        } else if (const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
                   !folder.isEmpty() && !screen.screenshot.isEmpty()) {
            EXPECT_TRUE(target->grabWindow().save(
                QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(screen.screenshot, scheme))));
        }
        if (popup) {
            QMetaObject::invokeMethod(popup, "close");
            EXPECT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); }))
                << screen.name.toStdString() << " did not close";
        }
    }

    // A page lies on the content area's own colour, as the screens beside it do: a list or a page of the
    // sidebar's shade reads as a second sidebar, and a date header of another shade as a band across the list.
    void checkBackdrops(const QString& screen, const QString& scheme)
    {
        // The first run's steps cover the whole window and have no content area.
        QQuickItem* area = contrastVisibleItem(window->contentItem(), QStringLiteral("mainContentArea"));
        if (!area)
            return;
        ++backdropsChecked;
        const QColor expected = area->property("color").value<QColor>();
        QStringList wrong;
        for (QQuickItem* child : area->childItems())
            findOtherBackdrops(child, expected, area->height(), wrong);
        EXPECT_TRUE(wrong.isEmpty()) << screen.toStdString() << " (" << scheme.toStdString()
                                     << "): " << wrong.join(QStringLiteral("; ")).toStdString();
    }

    // The browser engine's items come from a library built without run-time type information, as in the walk
    // above; they are left out.
    __attribute__((no_sanitize("vptr"))) static void findOtherBackdrops(
        QQuickItem* item, const QColor& expected, qreal pageHeight, QStringList& wrong)
    {
        if (!item->isVisible() || item->opacity() <= 0 || item->inherits("QQuickWebEngineView"))
            return;
        const QString type = QString::fromLatin1(item->metaObject()->className());
        const QColor color = item->property("color").value<QColor>();
        const bool backdrop = item->inherits("QQuickRectangle") && color.alpha() == 255 && item->width() >= 100
            && (item->height() >= pageHeight * 0.6 || type.startsWith(QLatin1String("DateGroupHeader")));
        if (backdrop && color != expected)
            wrong << QStringLiteral("%1 \"%2\" (%3×%4) is %5, not %6")
                         .arg(type, item->objectName())
                         .arg(item->width())
                         .arg(item->height())
                         .arg(color.name(), expected.name());
        for (QQuickItem* child : item->childItems())
            findOtherBackdrops(child, expected, pageHeight, wrong);
    }

    // The focus moved by Tab through a screen's first controls; each ring shown is measured on the window as
    // drawn, the first of each kind of control.
    void auditFocusRings(const QString& screen, const QString& scheme, int tabs)
    {
        window->requestActivate();
        ASSERT_TRUE(waitUntil([&] { return window->isActive(); })) << "the main window never became active";
        QSet<QString> kinds;
        int rings = 0;
        QStringList found;
        for (int step = 0; step < tabs; ++step) {
            QQuickItem* before = window->activeFocusItem();
            QTest::keyClick(window, Qt::Key_Tab);
            ASSERT_TRUE(waitUntil([&] { return window->activeFocusItem() != before; })) << "Tab moved no focus";
            // The ring follows the focus by a binding, at once.
            QQuickItem* ring = contrastVisibleItem(window->contentItem(), QStringLiteral("focusRing"));
            if (!ring)
                continue;
            QQuickItem* owner = window->activeFocusItem() ? window->activeFocusItem() : ring->parentItem();
            const QString kind = QString::fromLatin1(owner->metaObject()->className()).section(u'_', 0, 0);
            if (kinds.contains(kind))
                continue;
            kinds.insert(kind);
            ContrastAudit audit(contrastSettle(*window), screen, scheme);
            audit.checkRing(ring, owner);
            if (const QString folder = qEnvironmentVariable("ORVIX_CONTRAST_GRABS"); !folder.isEmpty())
                audit.image().save(QDir(folder).filePath(QStringLiteral("focus-%1-%2.png").arg(kind, scheme)));
            rings += audit.checked;
            found << kind;
            failuresPerScheme[scheme] += int(audit.failures.size());
            failures << audit.failures;
        }
        std::cout << "contrast: focus rings on " << screen.toStdString() << " (" << scheme.toStdString()
                  << "): " << rings << " measured (" << found.join(", ").toStdString() << ")" << std::endl;
        EXPECT_GE(rings, 3) << screen.toStdString() << ": the Tab key showed too few rings";
    }

    // The screen at a small laptop's size and a large screen's, when ORVIX_SCREENSHOT_DIR asks for pictures.
    void saveScreenshots(const ContrastScreen& screen, const QString& scheme)
    {
        const QString folder = qEnvironmentVariable("ORVIX_SCREENSHOT_DIR");
        if (folder.isEmpty() || screen.screenshot.isEmpty())
            return;
        const QSize before = window->size();
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080)}) {
            window->resize(size);
            waitUntil([&] { return window->size() == size; });
            EXPECT_TRUE(contrastSettle(*window).save(QDir(folder).filePath(QStringLiteral("%1-%2x%3-%4.png")
                                                                               .arg(screen.screenshot)
                                                                               .arg(size.width())
                                                                               .arg(size.height())
                                                                               .arg(scheme))));
        }
        window->resize(before);
        waitUntil([&] { return window->size() == before; });
    }

    void report()
    {
        for (const QString& scheme : {QStringLiteral("light"), QStringLiteral("dark")})
            std::cout << "contrast failures, " << scheme.toStdString() << ": " << failuresPerScheme.value(scheme)
                      << std::endl;
        EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
        EXPECT_GE(backdropsChecked, 10) << "too few of the main window's screens had their backdrop checked";
        EXPECT_GT(symbolsChecked, 0) << "no symbol was measured";
    }
};

} // namespace

TEST(ContrastDesktopTest, EveryScreenReadsInLightAndDark)
{
    if (contrastDesktopSkipped())
        GTEST_SKIP() << "runs in a desktop session of its own (ContrastDesktopTest.InAPrivateDesktop)";
    ContrastFixture f;
    f.app.emplace(f.fakes.platform());
    OrvixApp& app = *f.app;
    app.start();
    ASSERT_TRUE(waitUntil([&] { return app.appState()->isMainWindowVisible(); }));
    f.window = qobject_cast<QQuickWindow*>(app.coordinator().resolveMainWindow());
    ASSERT_NE(f.window, nullptr);
    ASSERT_TRUE(waitUntil([&] { return f.window->isExposed(); }));
    ASSERT_EQ(f.window->rendererInterface()->graphicsApi(), QSGRendererInterface::Software)
        << "the grab is measured as Qt Quick's software renderer draws it (QT_QUICK_BACKEND=software)";

    // The first run's steps, each reached by Continue as a new user goes (the last one's Continue ends the run, so
    // each scheme starts again from the first step).
    OnboardingFlow& onboarding = *app.onboarding();
    const int steps = int(onboarding.stepTitles().size());
    for (const QString& scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        f.useDesktopScheme(scheme);
        onboarding.openStep(0);
        for (int step = 0; step < steps; ++step) {
            ASSERT_EQ(onboarding.currentStepIndex(), step);
            const QString name = QStringLiteral("onboarding: ") + onboarding.stepTitles().at(step);
            if (onboarding.currentStep() == OnboardingStep::welcome) {
                // The welcome card never rests (its words scroll, its meter jumps, its sides take turns, each
                // fading in): each side is measured held still, a frame of it as it shows.
                OnboardingWelcomeStep& welcome = *onboarding.welcome();
                welcome.started();
                welcome.stopped();
                contrastRunMarquees(f.window->contentItem(), false);
                f.audit({name + QStringLiteral(", the typing side"), [] {}, QStringLiteral("onboardingStep")}, scheme);
                welcome.advanceCardCycle();
                ASSERT_TRUE(welcome.currentShowWaveform());
                f.audit(
                    {name + QStringLiteral(", the dictation side"), [] {}, QStringLiteral("onboardingStep")}, scheme);
                contrastRunMarquees(f.window->contentItem(), true);
                welcome.started();
            } else {
                f.audit({name, [] {}, QStringLiteral("onboardingStep")}, scheme);
            }
            if (step + 1 < steps)
                onboarding.next();
        }
    }
    app.settings().setValue(SettingsKeys::hasCompletedMacOSOnboarding, true);

    MainViewModel& main = *app.mainViewModel();
    TranscriptsLibraryModel& library = *app.transcriptsLibrary();
    MeetingsViewModel& meetings = *app.meetings();
    SettingsWindowModel& settings = *app.settingsWindow();
    const auto go = [&main](NavigationItem item) { return [&main, item] { main.selectSidebarItem(item); }; };
    QList<ContrastScreen> screens = {
        {QStringLiteral("Home"), go(NavigationItem::transcribe), QStringLiteral("homeView"),
            QStringLiteral("contrast-home")},
        // A tool card under the pointer takes the accent's fill.
        {QStringLiteral("Home, a tool card under the pointer"),
            [&] {
                main.selectSidebarItem(NavigationItem::transcribe);
                if (QQuickItem* card
                    = contrastVisibleItem(f.window->contentItem(), QStringLiteral("summarizeLinkCard")))
                    QTest::mouseMove(f.window, card->mapToScene(card->boundingRect().center()).toPoint());
            },
            QStringLiteral("summarizeLinkCard")},
        {QStringLiteral("Transcripts"),
            [&] {
                QTest::mouseMove(f.window, QPoint(1, f.window->height() - 1));
                main.selectSidebarItem(NavigationItem::transcripts);
            },
            QStringLiteral("transcriptsView"), QStringLiteral("contrast-transcripts")},
        {QStringLiteral("Transcript page"),
            [&] {
                library.selectTranscript(f.failed->id().toString(QUuid::WithoutBraces));
                library.page()->showDisplayMode(QStringLiteral("original"));
            },
            QStringLiteral("transcriptEditor")},
        {QStringLiteral("Transcript page, AI enhancement failed"),
            [&] {
                f.failed->setProcessingErrorMessage(QStringLiteral("The language model could not be reached."));
                library.page()->showDisplayMode(QStringLiteral("aiEnhanced"));
            },
            QStringLiteral("transcriptPlaceholder"), QStringLiteral("contrast-ai-enhancement-failed")},
        // The same transcript where no language model was ever set up: nothing failed.
        {QStringLiteral("Transcript page, no language model set up"),
            [&] {
                f.failed->setProcessingErrorMessage(LLMRoutingError::noLanguageModelMessage());
                library.page()->showDisplayMode(QStringLiteral("original"));
                library.page()->showDisplayMode(QStringLiteral("aiEnhanced"));
            },
            QStringLiteral("transcriptPlaceholder"), QStringLiteral("contrast-ai-no-language-model")},
        {QStringLiteral("Meetings, none yet"),
            [&] {
                library.clearSelection();
                main.selectSidebarItem(NavigationItem::meetings);
            },
            QStringLiteral("meetingsView"), QStringLiteral("contrast-meetings-empty")},
        {QStringLiteral("Vocabulary"), go(NavigationItem::vocabulary), QStringLiteral("vocabularyView"),
            QStringLiteral("contrast-vocabulary")},
        {QStringLiteral("Writing Tools"), go(NavigationItem::writingTools), QStringLiteral("writingToolsScreen"),
            QStringLiteral("contrast-writing-tools")},
    };
    const struct {
        SettingsSection section;
        const char* page;
        const char* screenshot;
    } sections[] = {{SettingsSection::general, "generalSettingsPage", "contrast-settings-general"},
        {SettingsSection::audioMic, "audioSettingsPage", ""}, {SettingsSection::shortcuts, "shortcutsSettingsPage", ""},
        {SettingsSection::advanced, "advancedSettingsPage", "contrast-settings-advanced"}};
    for (const auto& s : sections)
        screens << ContrastScreen{QStringLiteral("Settings: ") + s.section.title(),
            [&main, &settings, section = s.section] {
                main.selectSidebarItem(NavigationItem::settings);
                settings.selectSection(section);
            },
            QString::fromLatin1(s.page), QString::fromLatin1(s.screenshot)};
    for (const QString& scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        f.useUserScheme(scheme);
        for (const ContrastScreen& screen : std::as_const(screens))
            f.audit(screen, scheme);
    }

    // A meeting arrives: the list's row and the meeting's page.
    f.addMeeting();
    main.selectSidebarItem(NavigationItem::meetings);
    ASSERT_TRUE(waitUntil([&] { return meetings.rows().size() == 1; }));
    const QList<ContrastScreen> meetingScreens = {
        {QStringLiteral("Meetings"),
            [&] {
                meetings.keepRoutes(0);
                main.selectSidebarItem(NavigationItem::meetings);
            },
            QStringLiteral("meetingsView")},
        {QStringLiteral("Meeting page"),
            [&] { meetings.openMeetingRow(f.meeting->id().toString(QUuid::WithoutBraces)); },
            QStringLiteral("meetingPage")},
    };
    for (const QString& scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        f.useUserScheme(scheme);
        for (const ContrastScreen& screen : meetingScreens)
            f.audit(screen, scheme);
    }
    // The sheets, menus and lists that the screens open, each measured alone over its screen and closed again.
    const auto inSettings = [&](SettingsSection section, const char* page) {
        main.selectSidebarItem(NavigationItem::settings);
        settings.selectSection(section);
        waitUntil([&] { return contrastVisibleItem(f.window->contentItem(), QString::fromLatin1(page)); });
    };
    const auto click = [&](const char* name) {
        EXPECT_TRUE(waitUntil([&] { return contrastClick(*f.window, QString::fromLatin1(name)); })) << name;
    };
    const auto onTranscriptPage = [&] {
        main.selectSidebarItem(NavigationItem::transcripts);
        library.selectTranscript(f.meeting->id().toString(QUuid::WithoutBraces));
        library.page()->showDisplayMode(QStringLiteral("original"));
        waitUntil([&] { return contrastVisibleItem(f.window->contentItem(), QStringLiteral("transcriptEditor")); });
    };
    // The sheet that adds models of a kind, as the page's Add buttons open it.
    const auto openPicker = [&](const char* kind) {
        return [&, kind] {
            inSettings(SettingsSection::advanced, "advancedSettingsPage");
            QMetaObject::invokeMethod(contrastVisibleItem(f.window->contentItem(), "advancedSettingsPage"),
                "openPicker", Q_ARG(QVariant, QString::fromLatin1(kind)));
        };
    };
    QString sheetScheme; // the scheme the sheets are measured in
    const QList<ContrastScreen> sheets = {
        // The scheme chosen while the page shows, as the user does on it: Qt's own controls kept the colours of
        // the scheme they were made in.
        {QStringLiteral("Settings: General, its scheme just chosen"),
            [&] {
                f.useUserScheme(sheetScheme == u"dark" ? QStringLiteral("light") : QStringLiteral("dark"));
                inSettings(SettingsSection::general, "generalSettingsPage");
                contrastSettle(*f.window);
                f.useUserScheme(sheetScheme);
            },
            QStringLiteral("generalSettingsPage")},
        {QStringLiteral("Settings: the export sheet"),
            [&] {
                inSettings(SettingsSection::general, "generalSettingsPage");
                click("exportSettingsButton");
            },
            QStringLiteral("generalSettingsPage"), QStringLiteral("contrast-sheet-export"),
            QStringLiteral("exportSettingsSheet")},
        {QStringLiteral("Settings: the feedback sheet"), [&] { click("settingsSendFeedback"); },
            QStringLiteral("settingsView"), QStringLiteral("contrast-sheet-feedback"), QStringLiteral("feedbackSheet")},
        {QStringLiteral("Settings: the model picker sheet"), openPicker("llm"), QStringLiteral("advancedSettingsPage"),
            QStringLiteral("contrast-sheet-model-picker"), QStringLiteral("modelPickerSheet")},
        // ElevenLabs' voice models are built in, listed without a server once its key is stored: a check box each.
        {QStringLiteral("Settings: the model picker sheet's check boxes"), openPicker("transcription"),
            QStringLiteral("modelPickerList"), QStringLiteral("contrast-sheet-model-picker-check-boxes"),
            QStringLiteral("modelPickerSheet")},
        {QStringLiteral("Settings: the language list"),
            [&] {
                inSettings(SettingsSection::general, "generalSettingsPage");
                click("languagePicker");
            },
            QStringLiteral("generalSettingsPage"), QStringLiteral("contrast-list-language"),
            QStringLiteral("orvixComboBoxList")},
        {QStringLiteral("Settings: the voice model list"),
            [&] {
                inSettings(SettingsSection::advanced, "advancedSettingsPage");
                click("modelPicker Voice model");
            },
            QStringLiteral("advancedSettingsPage"), QStringLiteral("contrast-list-voice-model"),
            QStringLiteral("orvixComboBoxList")},
        {QStringLiteral("Home: the link summary sheet"),
            [&] {
                main.selectSidebarItem(NavigationItem::transcribe);
                click("summarizeLinkCard");
            },
            QStringLiteral("homeView"), QStringLiteral("contrast-sheet-link-summary"),
            QStringLiteral("summarizeLinkSheet")},
        {QStringLiteral("Transcripts: the mode filter menu"),
            [&] {
                library.clearSelection();
                main.selectSidebarItem(NavigationItem::transcripts);
                click("transcriptsModeMenu");
            },
            QStringLiteral("transcriptsView"), QStringLiteral("contrast-menu-transcripts-filter"),
            QStringLiteral("transcriptsModeMenuPopup")},
        // The meeting's notes tab offers the sheet of its type and scratch notes, for the meeting the page shows.
        {QStringLiteral("Meeting page: the meeting note settings sheet"),
            [&] {
                main.selectSidebarItem(NavigationItem::meetings);
                meetings.openMeetingRow(f.meeting->id().toString(QUuid::WithoutBraces));
                QQuickItem* page = nullptr;
                ASSERT_TRUE(
                    waitUntil([&] { return (page = contrastVisibleItem(f.window->contentItem(), "meetingPage")); }));
                QMetaObject::invokeMethod(
                    page->property("page").value<QObject*>(), "selectTab", Q_ARG(QString, QStringLiteral("notes")));
                click("meetingNoteSettingsButton");
            },
            QStringLiteral("meetingPage"), QStringLiteral("contrast-sheet-meeting-notes"),
            QStringLiteral("meetingNotesSettingsSheet")},
        // Opened in the other scheme, which the user then changes while it shows: a sheet keeps the palette of the
        // scheme it opened in, and its fields with it.
        {QStringLiteral("Transcript page: the speaker names sheet"),
            [&] {
                f.useUserScheme(sheetScheme == u"dark" ? QStringLiteral("light") : QStringLiteral("dark"));
                onTranscriptPage();
                click("transcriptEditSpeakersButton");
                ASSERT_TRUE(waitUntil([&] { return contrastShownPopup(*f.window, "speakerNamesSheet"); }));
                contrastSettle(*f.window);
                f.useUserScheme(sheetScheme);
            },
            QStringLiteral("transcriptEditor"), QStringLiteral("contrast-sheet-speaker-names"),
            QStringLiteral("speakerNamesSheet")},
        {QStringLiteral("Transcript page: the retranscribe sheet"), [&] { click("transcriptRetranscribeButton"); },
            QStringLiteral("transcriptEditor"), QStringLiteral("contrast-sheet-retranscribe"),
            QStringLiteral("retranscribeSheet")},
        // The toolbar's end lies past a window of the default size, with the More button: the menu is opened as
        // its button does.
        {QStringLiteral("Transcript page: the More menu"),
            [&] { QMetaObject::invokeMethod(f.window->findChild<QObject*>("transcriptMoreMenu"), "open"); },
            QStringLiteral("transcriptEditor"), {}, QStringLiteral("transcriptMoreMenu")},
        {QStringLiteral("Transcript page: the recording details sheet"),
            [&] {
                // By its item in the More menu, as the user goes.
                QMetaObject::invokeMethod(f.window->findChild<QObject*>("transcriptMoreMenu"), "open");
                QObject* menu = nullptr;
                ASSERT_TRUE(waitUntil([&] { return (menu = contrastShownPopup(*f.window, "transcriptMoreMenu")); }));
                QQuickItem* entry = nullptr;
                ASSERT_TRUE(waitUntil([&] {
                    return (entry = contrastVisibleItemWithText(contrastPopupItem(menu), "Recording Details…"));
                }));
                QTest::mouseClick(
                    f.window, Qt::LeftButton, {}, entry->mapToScene(entry->boundingRect().center()).toPoint());
            },
            QStringLiteral("transcriptEditor"), QStringLiteral("contrast-sheet-recording-details"),
            QStringLiteral("recordingDetailsSheet")},
    };
    // The focus rings of the General settings, moved through by Tab.
    for (const QString& scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        f.useUserScheme(scheme);
        inSettings(SettingsSection::general, "generalSettingsPage");
        f.auditFocusRings(QStringLiteral("Settings: General"), scheme, 30);
    }

    // A meeting type's editor, a window of its own, with its segmented choice of style.
    MeetingSettingsTemplatesHost& meetingTypes = *app.meetingSettings();
    ASSERT_TRUE(app.apiKeys().storeAPIKey(QStringLiteral("el-key"), AIProvider::Configurable::elevenlabs));
    for (const QString& scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        f.useUserScheme(scheme);
        sheetScheme = scheme;
        for (const ContrastScreen& screen : sheets)
            f.audit(screen, scheme);
    }
    // The confirmations and alerts, each over the screen it belongs to, opened as its screen opens it (by the
    // view model, or by the dialog's own open() where what asks for it is a failure or a stored record), then
    // put back as it was.
    const auto openDialog = [&](const char* name) {
        QObject* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            const QList<QObject*> found = contrastPopups(*f.window, QString::fromLatin1(name));
            return !found.isEmpty() && (dialog = found.first());
        })) << name
            << " is not on the screen";
        QMetaObject::invokeMethod(dialog, "open");
    };
    const auto onHome = [&] {
        main.selectSidebarItem(NavigationItem::transcribe);
        waitUntil([&] { return contrastVisibleItem(f.window->contentItem(), QStringLiteral("homeView")); });
    };
    HomeViewModel& home = *app.home();
    struct ContrastDialog {
        ContrastScreen screen;
        std::function<void()> after = [] {};
    };
    const QList<ContrastDialog> dialogs = {
        {{QStringLiteral("The accessibility permission sheet"),
            [&] {
                onHome();
                app.appState()->setPresentAccessibilityPermissionAlert(true);
            },
            QStringLiteral("homeView"), QStringLiteral("contrast-alert-accessibility"),
            QStringLiteral("accessibilityPermissionAlert")}},
        {{QStringLiteral("Settings: the auto-delete question"),
            [&] {
                inSettings(SettingsSection::advanced, "advancedSettingsPage");
                openDialog("autoDeleteDialog");
            },
            QStringLiteral("advancedSettingsPage"), QStringLiteral("contrast-alert-auto-delete"),
            QStringLiteral("autoDeleteDialog")}},
        // By the Delete button of the model's row, as the user asks: the question names the model.
        {{QStringLiteral("Settings: the delete model question"),
             [&] {
                 inSettings(SettingsSection::advanced, "advancedSettingsPage");
                 app.aiSettings()->setSelectedLLMProvider(QStringLiteral("openai-compatible"));
                 QQuickItem* button = nullptr;
                 ASSERT_TRUE(waitUntil([&] {
                     return (button = contrastVisibleItemWithProperty(
                                 f.window->contentItem(), "tooltip", QStringLiteral("Delete Team endpoint")));
                 }));
                 QMetaObject::invokeMethod(button, "clicked");
             },
             QStringLiteral("advancedSettingsPage"), {}, QStringLiteral("deleteModelDialog")},
            [&] { app.aiSettings()->setSelectedLLMProvider(QStringLiteral("openai")); }},
        {{QStringLiteral("Home: the delete transcript question"),
            [&] {
                onHome();
                QQuickItem* row = nullptr;
                ASSERT_TRUE(waitUntil(
                    [&] { return (row = contrastVisibleItemOfType(f.window->contentItem(), "HomeRecentRow")); }));
                QMetaObject::invokeMethod(row, "confirmDelete");
            },
            QStringLiteral("homeView"), QStringLiteral("contrast-alert-delete-transcript"),
            QStringLiteral("deleteTranscriptAlert")}},
        // A link summarized where nothing answers (a port of this machine just let go), so that the alert says
        // what the application says of such a failure; the sheet under it closes after.
        {{QStringLiteral("Home: the link summary failure"),
             [&] {
                 onHome();
                 URLSummarizationSheetModel& links = *app.linkSummarySheet();
                 links.requestSummary();
                 ASSERT_TRUE(waitUntil([&] { return links.isPresented(); }));
                 links.setUrlText(contrastRefusingAddress());
                 links.summarize();
                 ASSERT_TRUE(waitUntil([&] { return links.showErrorAlert(); })) << "the summary never failed";
                 ASSERT_FALSE(links.errorMessage().isEmpty());
             },
             QStringLiteral("homeView"), {}, QStringLiteral("summarizeError")},
            [&] { app.linkSummarySheet()->cancel(); }},
        {{QStringLiteral("Home: the summarizer settings sheet"),
            [&] {
                onHome();
                QQuickItem* settingsSheet = nullptr;
                ASSERT_TRUE(waitUntil([&] {
                    return (
                        settingsSheet = contrastVisibleItemOfType(f.window->contentItem(), "SummarizerSettingsSheet"));
                }));
                QMetaObject::invokeMethod(settingsSheet, "open");
            },
            QStringLiteral("homeView"), QStringLiteral("contrast-sheet-summarizer-settings"),
            QStringLiteral("summarizerSettingsSheet")}},
        // A mode of the user's own: the meeting mode has no Delete.
        {{QStringLiteral("Mode editor: the delete question"),
             [&] {
                 onHome();
                 for (const QVariant& mode : home.modes()) {
                     home.editMode(mode.toMap().value(QStringLiteral("id")).toString());
                     waitUntil([&] { return contrastVisibleItem(f.window->contentItem(), "modeEditorView"); });
                     if (contrastVisibleItem(f.window->contentItem(), "deleteModeButton"))
                         break;
                     home.popRoute();
                 }
                 click("deleteModeButton");
             },
             QStringLiteral("modeEditorView"), QStringLiteral("contrast-alert-delete-mode"),
             QStringLiteral("deleteModeDialog")},
            [&] { home.popRoute(); }},
        {{QStringLiteral("Writing Tools: the delete question"),
            [&] {
                main.selectSidebarItem(NavigationItem::writingTools);
                openDialog("deleteWritingToolQuestion");
            },
            QStringLiteral("writingToolsScreen"), {}, QStringLiteral("deleteWritingToolQuestion")}},
        // The meeting's recording transcribed again from its sheet, as the user starts it, by a mode that cannot
        // transcribe here: the alert says why.
        {{QStringLiteral("Transcript page: the retranscription failure"),
             [&] {
                 onTranscriptPage();
                 click("transcriptRetranscribeButton");
                 ASSERT_TRUE(waitUntil([&] { return contrastShownPopup(*f.window, "retranscribeSheet"); }));
                 click("retranscribeConfirm");
                 ASSERT_TRUE(waitUntil([&] { return contrastShownPopup(*f.window, "retranscribeError"); }))
                     << "the retranscription never failed";
             },
             QStringLiteral("transcriptEditor"), {}, QStringLiteral("retranscribeError")},
            [&] {
                if (QObject* sheet = contrastShownPopup(*f.window, "retranscribeSheet"))
                    QMetaObject::invokeMethod(sheet, "close");
            }},
        {{QStringLiteral("Transcript page: the debug data sheet"), [&] { openDialog("transcriptDebugSheet"); },
            QStringLiteral("transcriptEditor"), {}, QStringLiteral("transcriptDebugSheet")}},
        // Over the speakers' segments, where a segment's speaker opens it; the page shows the original again after.
        // As the names sheet above, opened in the other scheme, which changes while it shows.
        {{QStringLiteral("Transcript page: the speaker picker"),
             [&] {
                 f.useUserScheme(sheetScheme == u"dark" ? QStringLiteral("light") : QStringLiteral("dark"));
                 library.page()->showDisplayMode(QStringLiteral("diarized"));
                 QObject* picker = nullptr;
                 ASSERT_TRUE(waitUntil([&] {
                     const QList<QObject*> found = contrastPopups(*f.window, QStringLiteral("speakerPickerSheet"));
                     return !found.isEmpty() && (picker = found.first());
                 }));
                 QMetaObject::invokeMethod(picker, "show", Q_ARG(QVariant, f.firstSegmentId));
                 ASSERT_TRUE(waitUntil([&] { return contrastShownPopup(*f.window, "speakerPickerSheet"); }));
                 contrastSettle(*f.window);
                 f.useUserScheme(sheetScheme);
             },
             QStringLiteral("transcriptToolbar"), QStringLiteral("contrast-sheet-speaker-picker"),
             QStringLiteral("speakerPickerSheet"), {}, 2},
            [&] { library.page()->showDisplayMode(QStringLiteral("original")); }},
        // The assistant over the library, where the AI chat is switched on.
        {{QStringLiteral("Assistant: the delete chat question"),
             [&] {
                 app.settings().setValue(SettingsKeys::aiChatFeatureEnabled, true);
                 library.clearSelection();
                 main.selectSidebarItem(NavigationItem::transcripts);
                 click("transcriptsAIChatButton");
                 waitUntil([&] { return contrastVisibleItem(f.window->contentItem(), "assistantBack"); });
                 openDialog("assistantDeleteDialog");
             },
             QStringLiteral("assistantBack"), {}, QStringLiteral("assistantDeleteDialog")},
            [&] {
                click("assistantBack");
                app.settings().setValue(SettingsKeys::aiChatFeatureEnabled, false);
            }},
    };
    for (const QString& scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        f.useUserScheme(scheme);
        sheetScheme = scheme;
        for (const ContrastDialog& dialog : dialogs) {
            f.audit(dialog.screen, scheme);
            dialog.after();
        }
    }

    // The mini recorder's list of modes, a window of its own, as the keyboard's shortcut opens it.
    for (const QString& scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        f.useUserScheme(scheme);
        f.audit({QStringLiteral("Mini recorder: the mode list"),
                    [&] { app.miniRecorderModel()->showKeyboardModeSelector(); }, QStringLiteral("modeDropdownList"),
                    QStringLiteral("contrast-mini-recorder-modes"), {}, QStringLiteral("modeDropdown")},
            scheme);
        app.miniRecorderModel()->closeModeSelector();
        app.miniRecorderModel()->resetKeyboardState();
        ASSERT_TRUE(waitUntil([&] { return !contrastTopLevel(QStringLiteral("modeDropdown")); }));
    }
    // Opened once and measured in each scheme, then closed by its Cancel button.
    main.selectSidebarItem(NavigationItem::meetings);
    meetings.openSettings();
    meetingTypes.presentNewTemplateEditor();
    for (const QString& scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        f.useUserScheme(scheme);
        f.audit({QStringLiteral("Meetings: the meeting type editor"), [] {}, QStringLiteral("meetingTemplateStyle"),
                    QStringLiteral("contrast-sheet-meeting-type"), {}, QStringLiteral("meetingTemplateEditorSheet")},
            scheme);
    }
    meetingTypes.cancelEditor();
    f.report();
}
