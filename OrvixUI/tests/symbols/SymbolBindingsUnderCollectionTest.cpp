#include "../QmlTestHarness.h"
#include "style/ColorScheme.h"
#include "style/Theme.h"
#include "symbols/SymbolImageProvider.h"

#include <QByteArray>
#include <QColor>
#include <QQuickItem>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <memory>

using namespace orvix;

namespace {

// The script engine's collector runs at every allocation in an engine made while this lives: a value the engine
// does not keep from its collector is then freed at once, where an ordinary run frees it only now and then. The
// engine reads the setting when it is made, so it holds for that engine alone.
class CollectionAtEveryAllocation {
public:
    CollectionAtEveryAllocation()
        : m_previous(qgetenv("QV4_MM_AGGRESSIVE_GC"))
        , m_wasSet(qEnvironmentVariableIsSet("QV4_MM_AGGRESSIVE_GC"))
    {
        qputenv("QV4_MM_AGGRESSIVE_GC", "1");
    }
    ~CollectionAtEveryAllocation()
    {
        if (m_wasSet)
            qputenv("QV4_MM_AGGRESSIVE_GC", m_previous);
        else
            qunsetenv("QV4_MM_AGGRESSIVE_GC");
    }

private:
    QByteArray m_previous;
    bool m_wasSet;
};

} // namespace

// The icon buttons put their colour into their symbol's URL in a compiled binding. Joining a colour to a string
// there once went through a script value the collector could free in the middle of the join, which crashed the
// application now and then (always, with the collector running at every allocation). Each button's URL is also
// checked to be the one the symbol provider reads back, in both schemes.
TEST(SymbolBindingsUnderCollectionTest, IconButtonsMakeTheirColouredSymbolsWhileTheCollectorRuns)
{
    std::unique_ptr<test::QmlHarness> harness;
    {
        CollectionAtEveryAllocation collecting;
        harness = std::make_unique<test::QmlHarness>();
    }
    QQuickItem* root = harness->show(R"(
        import QtQuick
        import OrvixUI
        Column {
            property alias plain: plain
            property alias destructive: destructive
            property alias menuLabel: menuLabel
            IconButton { id: plain; symbol: "doc.on.doc"; tooltip: "Copy" }
            IconButton { id: destructive; symbol: "trash"; tooltip: "Delete"; destructive: true }
            MenuIconLabel { id: menuLabel; symbol: "ellipsis" }
        })",
        200, 200);
    ASSERT_NE(root, nullptr);

    struct Case {
        const char* item;
        const char* symbol;
    };
    const Case cases[] = {{"plain", "doc.on.doc"}, {"destructive", "trash"}, {"menuLabel", "ellipsis"}};
    for (ColorScheme scheme : {ColorScheme::Dark, ColorScheme::Light, ColorScheme::Dark}) {
        harness->theme().setScheme(scheme);
        for (const Case& c : cases) {
            QObject* item = root->property(c.item).value<QObject*>();
            ASSERT_NE(item, nullptr) << c.item;
            const QColor colour = item->property("symbolColor").value<QColor>();
            const QString source = item->property("symbolSource").toString();
            EXPECT_EQ(source, SymbolImageProvider::source(QString::fromLatin1(c.symbol), colour)) << c.item;
            const SymbolImageProvider::Request read = SymbolImageProvider::parse(source.mid(15));
            EXPECT_EQ(read.symbolName, QString::fromLatin1(c.symbol)) << c.item;
            EXPECT_EQ(read.color, colour) << c.item;
        }
    }
    // The destructive button is red in either scheme; the others follow the scheme's secondary colour.
    EXPECT_EQ(root->property("destructive").value<QObject*>()->property("symbolColor").value<QColor>(),
        harness->theme().red());
    EXPECT_EQ(root->property("plain").value<QObject*>()->property("symbolColor").value<QColor>(),
        harness->theme().secondary());
}
