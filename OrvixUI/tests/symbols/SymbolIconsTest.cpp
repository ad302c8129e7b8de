/*
 * Checks symbol drawing from name to pixel: which drawing a name leads to, how the provider reads
 * the options in an address, what it paints, and what a menu icon shows. The names come partly
 * from scanning the QML sources under ORVIX_SOURCE_DIR and partly from the C++ tables, and each
 * must resolve. Pixel checks call the provider directly through symbolDrawn and measure the
 * returned image by its alpha and colour. One test loads images through a QML engine instead, with
 * a recording provider in between, to see the ids that really arrive.
 */
#include "symbols/SymbolIcons.h"
#include "AudioInputDevices.h"
#include "meetings/MeetingTypeDefinition.h"
#include "modes/SystemModeDescriptor.h"
#include "modes/TranscriptionMode.h"
#include "pickers/SymbolCatalogue.h"
#include "symbols/SymbolImageProvider.h"

#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMessageLogContext>
#include <QPalette>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QRegularExpression>
#include <QSet>
#include <QVersionNumber>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace orvix;

namespace {

// Every symbol name a QML file of the source tree draws through the provider ("image://symbol/<name>…"), or names
// in a `symbol` property that a component turns into such an address (`symbol: on ? "checkmark" : "doc.on.doc"`,
// its second line included).
QSet<QString> symbolNamesInQmlSources(int* filesRead)
{
    static const QRegularExpression symbolUrl(QStringLiteral("image://symbol/([^\"'?&\\s]+)"));
    // The match runs to the end of the line and takes one more line only if that begins with '?'
    // or ':'.
    static const QRegularExpression symbolProperty(QStringLiteral("\\bsymbol\\s*:[^\\n]*(?:\\n\\s*[?:][^\\n]*)?"));
    // Lower-case letters and digits in parts joined by single dots. A tooltip such as "Copy" on
    // the same line is passed over for its capital, but another lower-case word in quotes there
    // would count as a symbol name.
    static const QRegularExpression quotedName(QStringLiteral("\"([a-z0-9]+(?:\\.[a-z0-9]+)*)\""));
    QSet<QString> names;
    // An unset variable gives an empty path, which QDir takes as the working directory. Only the
    // folders below the root are searched, not QML files lying directly in it.
    const QDir root(qEnvironmentVariable("ORVIX_SOURCE_DIR"));
    for (const QFileInfo& top : root.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Build folders and the unpacked third-party packages are not the project's sources.
        if (top.fileName().startsWith(u"build") || top.fileName() == u"third_party")
            continue;
        QDirIterator files(top.filePath(), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            // Counts files actually opened, on top of the caller's starting value, so the caller
            // can tell a scan that read nothing from sources that name no symbols.
            ++*filesRead;
            const QString text = QString::fromUtf8(file.readAll());
            for (const QRegularExpressionMatch& match : symbolUrl.globalMatch(text))
                names.insert(match.captured(1));
            // Quoted names are looked for only inside a property's match, so both branches of a
            // conditional are found while strings elsewhere in the file are left alone.
            for (const QRegularExpressionMatch& property : symbolProperty.globalMatch(text)) {
                for (const QRegularExpressionMatch& name : quotedName.globalMatch(property.captured(0)))
                    names.insert(name.captured(1));
            }
        }
    }
    return names;
}

// The symbols the lower layers' tables name: the icon picker's catalogue (its categories and the names its
// search words lead to), the system modes, the meeting types and the input devices' symbols.
QSet<QString> symbolNamesOfTheKitAndTheModels()
{
    QSet<QString> names;
    for (const QStringList& symbols : SymbolCatalogue::symbolCategories())
        names.unite(QSet<QString>(symbols.begin(), symbols.end()));
    for (const QStringList& symbols : SymbolCatalogue::searchTermMapping())
        names.unite(QSet<QString>(symbols.begin(), symbols.end()));
    // A mode without an icon adds the empty name instead of being skipped, so the caller's check
    // sees it.
    for (SystemModeDescriptor descriptor : SystemModeDescriptor::allCases())
        names.insert(TranscriptionMode::systemMode(descriptor)->icon().value_or(QString()));
    // The notes icon is asked for by version, so several versions are sampled; the set folds equal
    // answers into one.
    for (const QVersionNumber& version : {QVersionNumber(14), QVersionNumber(15, 0), QVersionNumber(15, 4)})
        names.insert(TranscriptionMode::notesModeIcon(version));
    for (const QString& symbol : MeetingTypePalette::allIconSymbols())
        names.insert(symbol);
    for (const MeetingTypeDefinition& type : MeetingTypePalette::defaultMeetingTypes())
        names.insert(type.icon);
    // One device name for each of the symbols the device table gives, and one it does not know.
    for (const char* device : {"AirPods Pro", "AirPods", "Headset", "MacBook Pro Microphone", "Blue Yeti", "Shure SM58",
             "Focusrite Scarlett 2i2", "Logitech BRIO", "Monitor of Built-in Audio", "Something Else"})
        names.insert(AudioInputDevice{.name = QString::fromLatin1(device)}.iconName());
    // The kit's own controls: the picker's search field and the sheets' close button.
    names.insert(QStringLiteral("magnifyingglass"));
    names.insert(QStringLiteral("xmark"));
    return names;
}

// Draws with a provider made for this one call and no QML engine. The id is the part of the
// address after the provider's name, options included, as in "mic?color=ff0000". Callers that do
// not need the reported size leave the last argument out.
QImage symbolDrawn(const QString& id, const QSize& requested, QSize* size = nullptr)
{
    SymbolImageProvider provider;
    QSize drawnSize;
    QImage image = provider.requestImage(id, &drawnSize, requested);
    if (size)
        *size = drawnSize;
    return image;
}

// The summed coverage of a drawing: how much ink it lays down.
double symbolInk(const QImage& image)
{
    // A pixel adds between 0 and 1, so an opaque image of 2 by 2 gives 4. Sums can therefore be
    // compared only between images of the same size.
    double ink = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            ink += image.pixelColor(x, y).alphaF();
    }
    return ink;
}

// Returns the first pixel, row by row, of the highest alpha. Fully covered pixels show the painted
// colour without the blending of the edges. A wholly transparent image gives back transparent.
QColor mostOpaquePixel(const QImage& image)
{
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() > best.alpha())
                best = pixel;
        }
    }
    return best;
}

// Looks at alpha alone. An image without pixels counts as blank too, so a test that expects
// blankness must check the size as well.
bool symbolIsBlank(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
        }
    }
    return true;
}

} // namespace

TEST(SymbolIconsTest, EveryNameTheSourcesAndTablesUseHasADrawing)
{
    // Starts at zero because the scan only adds to it.
    int qmlFiles = 0;
    const QSet<QString> inQml = symbolNamesInQmlSources(&qmlFiles);
    ASSERT_GT(qmlFiles, 0) << "no QML file found under ORVIX_SOURCE_DIR (run through ctest)";
    // A known name from the sources shows that the patterns still match the way QML writes its
    // symbols; the file count alone would not.
    EXPECT_TRUE(inQml.contains(QStringLiteral("mic.fill"))) << "the pill's microphone is drawn through the provider";

    QSet<QString> names = symbolNamesOfTheKitAndTheModels();
    names.unite(inQml);
    // A floor under the whole collection, so that losing a large share of the names fails instead
    // of leaving less to check.
    ASSERT_GT(names.size(), 80);
    for (const QString& name : std::as_const(names)) {
        EXPECT_TRUE(SymbolIcons::resolves(name)) << name.toStdString();
        const QString path = SymbolIcons::drawingPath(name);
        // A name may resolve without a drawing file, so an empty path passes here; a path that is
        // given must exist.
        EXPECT_TRUE(path.isEmpty() || QFile::exists(path)) << path.toStdString();
    }

    // Every drawing the table names is in the resources (the build copied it), and so is the set's licence.
    for (const QString& name : SymbolIcons::mappedNames()) {
        // Stricter than the loop above: an empty path does not exist as a file, so a mapped name
        // must give a real one. The ".fill" form must as well, even where the outline stands in
        // for it.
        EXPECT_TRUE(QFile::exists(SymbolIcons::drawingPath(name))) << name.toStdString();
        EXPECT_TRUE(QFile::exists(SymbolIcons::drawingPath(name + QStringLiteral(".fill")))) << name.toStdString();
    }
    QFile licence(SymbolIcons::licencePath());
    ASSERT_TRUE(licence.open(QIODevice::ReadOnly));
    EXPECT_TRUE(licence.readAll().contains("MIT License"));
}

TEST(SymbolIconsTest, FillSuffixTakesTheFilledDrawingOrTheOutline)
{
    const QString root = QStringLiteral(":/orvix-ui/symbols/");
    struct Case {
        const char* name;
        QString expected;
    };
    // The table pairs symbol names with the set's own file names, "house" with home.svg and
    // "mic.fill" with microphone.svg, and the suffix chooses the folder. Matching is
    // case-sensitive, so "House" gives an empty path.
    const Case cases[] = {
        {"house", root + "outline/home.svg"},
        {"house.fill", root + "filled/home.svg"},
        {"mic.fill", root + "filled/microphone.svg"},
        {"gearshape.fill", root + "filled/settings.svg"},
        // No filled form in the set: the outline stands in.
        {"person.2.fill", root + "outline/users.svg"},
        {"brain.fill", root + "outline/brain.svg"},
        // Only the last ".fill" is a suffix; an unknown name stays unknown with or without it.
        {"house.fill.fill", QString()},
        {"no.such.symbol", QString()},
        {"no.such.symbol.fill", QString()},
        {".fill", QString()},
        {"", QString()},
        {"House", QString()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SymbolIcons::drawingPath(QString::fromLatin1(c.name)), c.expected) << c.name;
    EXPECT_TRUE(SymbolIcons::hasFilledDrawing(QStringLiteral("house")));
    EXPECT_FALSE(SymbolIcons::hasFilledDrawing(QStringLiteral("person.2")));

    // The filled drawing is another picture from the outline.
    const QImage outline = symbolDrawn(QStringLiteral("house"), QSize(32, 32));
    const QImage filled = symbolDrawn(QStringLiteral("house.fill"), QSize(32, 32));
    // Both are drawn at 32 by 32 so that their sums compare; an outline with an ink of 100 needs a
    // filled form above 130.
    EXPECT_GT(symbolInk(filled), symbolInk(outline) * 1.3);
}

TEST(SymbolIconsTest, ProviderDrawsAtTheAskedSizeInTheAskedColour)
{
    struct Case {
        QSize requested;
        QSize drawn;
    };
    // A side of zero or less takes the other side's length, so 32 by 0 is drawn as 32 by 32. With
    // neither side given the drawing is 24 by 24. Two positive sides are kept even when they
    // differ.
    for (const Case& c : {Case{{16, 16}, {16, 16}}, Case{{48, 48}, {48, 48}}, Case{{32, 0}, {32, 32}},
             Case{{-1, 20}, {20, 20}}, Case{{-1, -1}, {24, 24}}, Case{{40, 20}, {40, 20}}}) {
        QSize size;
        const QImage image = symbolDrawn(QStringLiteral("mic?color=ff0000"), c.requested, &size);
        EXPECT_EQ(image.size(), c.drawn) << c.requested.width() << "x" << c.requested.height();
        EXPECT_EQ(size, c.drawn);
        EXPECT_FALSE(symbolIsBlank(image));
    }

    // The asked colour is what is drawn: the most covered pixel is exactly it, and every well covered pixel
    // carries it (edges only differ in coverage).
    for (const QColor& colour : {QColor(255, 0, 0), QColor(0x20, 0xa0, 0x60), QColor(Qt::white)}) {
        // QColor::name writes "#ff0000"; mid(1) drops the '#', leaving the bare digits for the
        // option.
        const QImage image
            = symbolDrawn(QStringLiteral("gearshape?color=") + colour.name(QColor::HexRgb).mid(1), QSize(48, 48));
        const QColor most = mostOpaquePixel(image);
        // The exact colour comparison below relies on a fully covered pixel, which this
        // establishes first.
        EXPECT_EQ(most.alpha(), 255) << colour.name().toStdString();
        EXPECT_EQ(most.rgb(), colour.rgb()) << most.name().toStdString();
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Colours read back from faint pixels can be rounded coarsely where the image
                // stores them multiplied by alpha. Only pixels at least half covered are compared,
                // with a tolerance of 3 per channel.
                if (pixel.alpha() < 128)
                    continue;
                ASSERT_LE(std::abs(pixel.red() - colour.red()), 3) << x << "," << y;
                ASSERT_LE(std::abs(pixel.green() - colour.green()), 3) << x << "," << y;
                ASSERT_LE(std::abs(pixel.blue() - colour.blue()), 3) << x << "," << y;
            }
        }
    }

    // The colour's alpha is the drawing's opacity.
    const QColor halfWhite = mostOpaquePixel(symbolDrawn(QStringLiteral("mic?color=80ffffff"), QSize(48, 48)));
    // Eight digits put the alpha first: hexadecimal 80 is 128, so a fully covered pixel comes out
    // near 128 instead of 255.
    EXPECT_NEAR(halfWhite.alpha(), 128, 2);

    // A symbol asked in a wide frame keeps its shape, centred: the sides stay empty.
    const QImage wide = symbolDrawn(QStringLiteral("mic.fill"), QSize(40, 20));
    // In a frame of 40 by 20 the symbol gets a square of 20, which leaves 10 columns on either
    // side: 0 to 9 and 30 to 39 are empty, 10 to 29 hold the drawing.
    EXPECT_TRUE(symbolIsBlank(wide.copy(0, 0, 10, 20)));
    EXPECT_TRUE(symbolIsBlank(wide.copy(30, 0, 10, 20)));
    EXPECT_FALSE(symbolIsBlank(wide.copy(10, 0, 20, 20)));
}

TEST(SymbolIconsTest, UnknownNameGivesATransparentImageOfTheAskedSize)
{
    // Covers an unknown name with and without options, and an empty name with and without them.
    // The frame is not square, so a result squared to one side would show up.
    for (const QString& id : {QStringLiteral("no.such.symbol"), QStringLiteral("no.such.symbol?color=ff0000"),
             QStringLiteral("?color=ffffff"), QStringLiteral("")}) {
        QSize size;
        const QImage image = symbolDrawn(id, QSize(20, 12), &size);
        EXPECT_EQ(size, QSize(20, 12)) << id.toStdString();
        ASSERT_EQ(image.size(), QSize(20, 12));
        EXPECT_TRUE(symbolIsBlank(image)) << id.toStdString();
    }
    // Said once at debug level, however often it is asked.
    static QStringList symbolLogLines;
    // Qt takes the handler as a plain function pointer, so the lambda can capture nothing and
    // needs a static list to write to. The list outlives the test and is emptied before use.
    symbolLogLines.clear();
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
              // Messages of other categories are dropped while this handler is installed. The
              // QByteArray also copes with a null category, which then compares unequal.
              if (QByteArray(context.category) == "com.brentavox.orvix.SymbolIcons")
                  symbolLogLines.append(QString::number(type) + QLatin1Char(' ') + message);
          });
    // Each call makes a new provider, so the memory of what was already reported must outlast a
    // provider. A second size and a repeated one must both stay silent. The name has to be unused
    // elsewhere in the process, or its one message would already be spent.
    for (int size : {8, 16, 16})
        symbolDrawn(QStringLiteral("never.drawn.before"), QSize(size, size));
    // The handler is shared by the whole process, so the previous one goes back before anything is
    // compared.
    qInstallMessageHandler(previous);
    EXPECT_EQ(symbolLogLines,
        QStringList{QString::number(QtDebugMsg) + QStringLiteral(" No drawing for the symbol \"never.drawn.before\"")});

    // A menu gets no icon rather than a blank one.
    EXPECT_TRUE(SymbolIcons::icon(QStringLiteral("no.such.symbol")).isNull());
}

TEST(SymbolIconsTest, WeightChangesTheLinesOfOutlinesOnly)
{
    // Size and colour are fixed and opaque, so a difference in ink between two weights comes from
    // the line width alone.
    const auto ink = [](const char* weight, const char* name) {
        return symbolInk(symbolDrawn(
            QString::fromLatin1(name) + QStringLiteral("?color=000000&weight=") + QString::fromLatin1(weight),
            QSize(48, 48)));
    };
    const double ultraLight = ink("ultralight", "mic");
    const double light = ink("light", "mic");
    const double regular = ink("regular", "mic");
    const double bold = ink("bold", "mic");
    const double black = ink("black", "mic");
    // The comparisons are strict: two neighbouring weights drawn with the same width would fail.
    EXPECT_LT(ultraLight, light);
    EXPECT_LT(light, regular);
    EXPECT_LT(regular, bold);
    EXPECT_LT(bold, black);
    // Lines of half the regular width lay down about half the ink.
    EXPECT_NEAR(ultraLight / regular, 0.5, 0.15);
    // An unknown weight is the regular one.
    EXPECT_DOUBLE_EQ(ink("nonsense", "mic"), regular);
    // A filled drawing has no lines to change.
    EXPECT_DOUBLE_EQ(ink("black", "mic.fill"), ink("ultralight", "mic.fill"));
}

TEST(SymbolIconsTest, UrlOptionsAreReadAndWrittenAlike)
{
    struct Case {
        const char* id;
        const char* name;
        QColor color;
        SymbolWeight weight;
    };
    // Options may come in either order, and a colour may be bare digits, a name, or digits after
    // '#' or its escaped form %23. A colour that is missing, empty or unreadable becomes black; an
    // unreadable weight becomes regular.
    const Case cases[] = {
        {"mic", "mic", Qt::black, SymbolWeight::regular},
        {"mic.fill?color=ffffff", "mic.fill", Qt::white, SymbolWeight::regular},
        {"mic?color=%23ff0000&weight=bold", "mic", QColor(255, 0, 0), SymbolWeight::bold},
        {"mic?color=#ff0000", "mic", QColor(255, 0, 0), SymbolWeight::regular},
        {"mic?weight=light&color=80ff0000", "mic", QColor(255, 0, 0, 0x80), SymbolWeight::light},
        {"mic?color=white&weight=nonsense", "mic", Qt::white, SymbolWeight::regular},
        {"mic?color=zzz", "mic", Qt::black, SymbolWeight::regular},
        {"mic?color=", "mic", Qt::black, SymbolWeight::regular},
        {"a%20b?color=ffffff", "a b", Qt::white, SymbolWeight::regular},
    };
    for (const Case& c : cases) {
        const SymbolImageProvider::Request request = SymbolImageProvider::parse(QString::fromLatin1(c.id));
        EXPECT_EQ(request.symbolName, QString::fromLatin1(c.name)) << c.id;
        // Comparing rgba() weighs the 8-bit channels with alpha, and not how a QColor happens to
        // store them.
        EXPECT_EQ(request.color.rgba(), c.color.rgba()) << c.id;
        EXPECT_EQ(request.weight, c.weight) << c.id;
    }

    const QString prefix = QStringLiteral("image://symbol/");
    // The regular weight is the default and is left out of the address, and the colour is written
    // without '#'.
    EXPECT_EQ(SymbolImageProvider::source(QStringLiteral("mic.fill"), Qt::white), prefix + "mic.fill?color=ffffff");
    // The addresses are rebuilt from the expected values, not from the ids above, so this is a
    // round trip: the space in "a b" and the alpha of 0x80 must survive writing and reading.
    for (const Case& c : cases) {
        const QString url = SymbolImageProvider::source(QString::fromLatin1(c.name), c.color, c.weight);
        ASSERT_TRUE(url.startsWith(prefix));
        const SymbolImageProvider::Request back = SymbolImageProvider::parse(url.mid(prefix.size()));
        EXPECT_EQ(back.symbolName, QString::fromLatin1(c.name)) << url.toStdString();
        EXPECT_EQ(back.color.rgba(), c.color.rgba()) << url.toStdString();
        EXPECT_EQ(back.weight, c.weight) << url.toStdString();
    }
}

namespace {

// Passes requests on to the symbol provider and keeps the ids QML asked for.
class RecordingSymbolProvider final : public QQuickImageProvider {
public:
    RecordingSymbolProvider() : QQuickImageProvider(QQuickImageProvider::Image) { }
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        // Recorded before drawing, exactly as the engine passed it, so the test sees any change
        // the engine made to the address.
        ids.append(id);
        return symbols.requestImage(id, size, requestedSize);
    }
    QStringList ids;
    SymbolImageProvider symbols;
};

} // namespace

TEST(SymbolIconsTest, QmlImagesReachTheProviderWithTheirOptions)
{
    QQmlEngine engine;
    // The engine takes ownership of the provider, so it is not deleted here and the pointer holds
    // as long as the engine lives.
    auto* provider = new RecordingSymbolProvider;
    engine.addImageProvider(SymbolImageProvider::providerName, provider);
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Item {
            property alias plain: plain
            property alias hashed: hashed
            Image { id: plain; source: "image://symbol/house.fill?color=ff0000&weight=bold"; sourceSize: Qt.size(16, 16) }
            Image { id: hashed; source: "image://symbol/mic?color=#00ff00"; sourceSize: Qt.size(20, 20) }
        })",
        QUrl());
    // Declared after the engine, so the objects are destroyed before it. The images are not
    // asynchronous, so they have loaded when create() returns and their status can be read at
    // once.
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    for (const char* image : {"plain", "hashed"}) {
        QObject* item = root->property(image).value<QObject*>();
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->property("status").toInt(), 1 /* Image.Ready */) << image;
    }
    // The images load in no fixed order.
    ASSERT_EQ(provider->ids.size(), 2);
    // Keyed by symbol name, so the checks do not depend on the order of arrival.
    QHash<QString, SymbolImageProvider::Request> requests;
    for (const QString& id : std::as_const(provider->ids)) {
        const SymbolImageProvider::Request request = SymbolImageProvider::parse(id);
        requests.insert(request.symbolName, request);
    }
    // Stops here if a name is absent, because operator[] below would quietly insert a default
    // request for it.
    ASSERT_TRUE(requests.contains("house.fill") && requests.contains("mic")) << provider->ids.join(' ').toStdString();
    EXPECT_EQ(requests["house.fill"].color, QColor(255, 0, 0));
    EXPECT_EQ(requests["house.fill"].weight, SymbolWeight::bold);
    // A '#' written as it stands reaches the provider too.
    EXPECT_EQ(requests["mic"].color, QColor(0, 255, 0));
    EXPECT_EQ(requests["mic"].weight, SymbolWeight::regular);
}

TEST(SymbolIconsTest, MenuIconsDrawTheSameSymbolAtEachSize)
{
    const QIcon icon = SymbolIcons::icon(QStringLiteral("gearshape"));
    ASSERT_FALSE(icon.isNull());
    // One icon is asked for several sizes, and each must come back at exactly the size asked, with
    // something drawn.
    for (int side : {16, 22, 32}) {
        const QImage drawn = icon.pixmap(QSize(side, side)).toImage();
        EXPECT_EQ(drawn.size(), QSize(side, side));
        EXPECT_FALSE(symbolIsBlank(drawn)) << side;
    }
    // Drawn in the palette's text colour for its mode.
    const QColor text = QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
    // rgb() leaves alpha out, so a text colour that is partly transparent can still match.
    EXPECT_EQ(mostOpaquePixel(icon.pixmap(QSize(48, 48)).toImage()).rgb(), text.rgb());
}
