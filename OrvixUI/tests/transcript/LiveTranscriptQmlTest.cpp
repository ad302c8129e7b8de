// The live transcript's views in QML: which presentation shows, and which word delegates an update keeps.
#include "QmlTestHarness.h"
#include "TestSupport.h"
#include "panels/TooltipClock.h"
#include "style/Theme.h"
#include "transcript/StreamingTranscriptTextViewModel.h"

#include <QQmlExpression>
#include <QQmlProperty>
#include <QQuickImageProvider>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>

using namespace orvix;

namespace {

// Answers each image request under its provider name with a transparent picture, so the views can
// load their symbols without the real artwork.
struct BlankTranscriptSymbols : QQuickImageProvider {
    BlankTranscriptSymbols() : QQuickImageProvider(QQuickImageProvider::Image) { }
    QImage requestImage(const QString&, QSize* size, const QSize& requested) override
    {
        // The requested size is invalid when the QML sets no source size; 12 × 12 is used then.
        // The size handed back through the pointer is the one the engine takes as the picture's
        // own.
        const QSize shown = requested.isValid() ? requested : QSize(12, 12);
        if (size)
            *size = shown;
        QImage image(shown, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds uninitialised memory, so it has to be filled before it is handed out.
        image.fill(Qt::transparent);
        return image;
    }
};

// Holds one QML engine and window with the symbol provider in place, plus lookups over the item
// tree. The provider is added in the constructor, before a test can load QML that asks for
// symbols. The engine takes ownership of it, so nothing here deletes it.
struct LiveTranscriptFixture {
    test::QmlHarness harness;
    LiveTranscriptFixture() { harness.engine().addImageProvider(QStringLiteral("symbol"), new BlankTranscriptSymbols); }

    // Walks the visual tree depth first and lists a parent before its children, the root included.
    // It follows childItems() rather than QObject children, because a Repeater's delegates hang in
    // the visual tree. The name is matched as a prefix, so callers that need one exact name must
    // compare again.
    QList<QQuickItem*> all(QQuickItem* root, const QString& prefix) const
    {
        QList<QQuickItem*> out;
        if (root->objectName().startsWith(prefix))
            out << root;
        for (QQuickItem* child : root->childItems())
            out << all(child, prefix);
        return out;
    }
    // The texts of the visible items of that name, in order.
    QStringList shownTexts(QQuickItem* root, const QString& name) const
    {
        QStringList texts;
        for (QQuickItem* item : all(root, name)) {
            // The exact comparison drops longer names that merely start with this one. isVisible()
            // also takes the ancestors into account, so a text inside a hidden block is left out.
            if (item->objectName() == name && item->isVisible())
                texts << item->property("text").toString();
        }
        return texts;
    }
    // Word delegates by slot id.
    QHash<int, QQuickItem*> slotItems(QQuickItem* root) const
    {
        // Keyed by slot id, so two delegates with the same id would count once; the size checks in
        // the tests therefore count distinct slots.
        QHash<int, QQuickItem*> items;
        for (QQuickItem* item : all(root, QStringLiteral("transcriptSlot")))
            items.insert(item->property("slotId").toInt(), item);
        return items;
    }
};

QString transcriptAccessibleName(QObject* item)
{
    // Accessible is an attached property, which QObject::property() cannot read by that name.
    // Evaluating an expression in the item's own context reaches it.
    return QQmlExpression(qmlContext(item), item, QStringLiteral("Accessible.name")).evaluate().toString();
}

} // namespace

TEST(LiveTranscriptQmlTest, UnchangedWordsKeepTheirDelegates)
{
    LiveTranscriptFixture f;
    QQuickItem* view = f.harness.show(R"(
import QtQuick
import OrvixUI
StreamingTranscriptTextView {
    width: 400
    confirmedText: "we met at noon"
    pendingText: "today"
})");
    ASSERT_TRUE(view);
    auto* model = qvariant_cast<StreamingTranscriptTextViewModel*>(view->property("slotModel"));
    ASSERT_TRUE(model);
    FakeTooltipClock clock;
    // From here on transitions run on a clock that the test moves, so the correction below stays
    // mid-transition for as long as the checks need.
    model->setClock(&clock);
    QHash<int, QQuickItem*> before = f.slotItems(view);
    // Four confirmed words and one pending word, numbered 10000 to 10004 in reading order.
    ASSERT_EQ(before.size(), 5);
    // The QPointer becomes null when the delegate of "met" is destroyed, which is how the test
    // notices its replacement.
    const QPointer<QQuickItem> met = before.value(10001);

    view->setProperty("confirmedText", QStringLiteral("we meet at noon"));
    test::handlePostedEvents();
    // Handling the posted events may not be enough for the old item to be gone, and a walk over
    // the tree could still find it until then.
    ASSERT_TRUE(test::waitUntil([&] { return met.isNull(); }));
    // Taken once the old delegate is gone. The earlier map still holds that delegate's stale
    // address under 10001, which is why the loop below leaves 10001 out.
    const QHash<int, QQuickItem*> during = f.slotItems(view);
    // Only the corrected word has a new delegate.
    for (int kept : {10000, 10002, 10003, 10004})
        EXPECT_EQ(during.value(kept), before.value(kept)) << kept;
    // A slot id names a word, not a position: the correction gets the next unused number, 10005,
    // and stands second, where 10001 was. The ids after it do not shift.
    EXPECT_EQ(QList<int>(model->rowSlotIDs()), (QList<int>{10000, 10005, 10002, 10003, 10004}));
    EXPECT_EQ(during.size(), 5);
    EXPECT_TRUE(model->isTransitioning(10005));
    EXPECT_TRUE(during.value(10005)->property("transitioning").toBool());
    // The words read on once the row is laid out again (in the next polish, which a loaded machine may not have
    // reached yet): the correction's slot sits where the old word was.
    EXPECT_TRUE(test::waitUntil([&] {
        return during.value(10000)->x() < during.value(10005)->x()
            && during.value(10005)->x() < during.value(10002)->x();
    })) << during.value(10000)->x()
        << " " << during.value(10005)->x() << " " << during.value(10002)->x();

    // Drawn mid-transition, blurred (the blurs come in the frames' spare time), without a warning.
    ASSERT_TRUE(test::waitUntil([&] {
        // The count has to be part of the condition. std::all_of is true for an empty list, so
        // without it the wait would end before the two blurs exist.
        const QList<QQuickItem*> blurs = f.all(during.value(10005), QStringLiteral("tokenBlur"));
        return blurs.size() == 2 && std::all_of(blurs.begin(), blurs.end(), [](QQuickItem* blur) {
            return blur->property("status").toInt() == 1;
        });
    }));
    const QImage midway = f.harness.window()->grabWindow();
    EXPECT_FALSE(midway.isNull());
    // Keeping the picture is optional and its result is not checked, so the test passes the same
    // way with or without a directory.
    if (const QString out = qEnvironmentVariable("ORVIX_GALLERY_DIR"); !out.isEmpty())
        midway.save(out + QStringLiteral("/live-transcript-correction.png"));
    // Moving the clock by 0.26 s takes the transition past its end; real time spent in the waits
    // above does not count towards it.
    clock.advance(0.26);
    EXPECT_FALSE(model->isTransitioning(10005));
    // The confirmed and pending texts are joined by one space.
    EXPECT_EQ(view->property("displayedText").toString(), QStringLiteral("we meet at noon today"));
    EXPECT_FALSE(during.value(10005)->property("hasOutgoing").toBool());

    // A font change redraws the same delegates, wider.
    const QHash<int, QQuickItem*> settled = f.slotItems(view);
    const qreal narrow = settled.value(10000)->width();
    QFont font = view->property("font").value<QFont>();
    // pixelSize() is -1 for a font whose size was set in points, and doubling that would give no
    // usable size, so 26 is used instead.
    font.setPixelSize(font.pixelSize() > 0 ? font.pixelSize() * 2 : 26);
    view->setProperty("font", font);
    test::handlePostedEvents();
    ASSERT_TRUE(test::waitUntil([&] { return settled.value(10000)->width() > narrow; }));
    // Compares ids and item addresses together, so a delegate rebuilt under its old id would fail
    // here too.
    EXPECT_EQ(f.slotItems(view), settled);
    EXPECT_EQ(QList<int>(model->rowSlotIDs()), (QList<int>{10000, 10005, 10002, 10003, 10004}));
}

TEST(LiveTranscriptQmlTest, APunctuationCorrectionMovesOnlyItsChangedCharacters)
{
    LiveTranscriptFixture f;
    QQuickItem* view = f.harness.show(R"(
import QtQuick
import OrvixUI
StreamingTranscriptTextView { width: 400; confirmedText: "we can not" })");
    ASSERT_TRUE(view);
    auto* model = qvariant_cast<StreamingTranscriptTextViewModel*>(view->property("slotModel"));
    ASSERT_TRUE(model);
    FakeTooltipClock clock;
    model->setClock(&clock);
    // The three words become two: "can" and "not" merge into "cannot.". The merged word takes the
    // next unused id, 10003, after 10000 to 10002.
    view->setProperty("confirmedText", QStringLiteral("we cannot."));
    test::handlePostedEvents();
    // Waits for the old delegates to leave the tree; while they are still there the count is above
    // two.
    ASSERT_TRUE(test::waitUntil([&] { return f.slotItems(view).size() == 2; }));
    QQuickItem* merged = f.slotItems(view).value(10003);
    ASSERT_TRUE(merged);
    // The shared "can" stands still; " not" and "not." cross-fade, each blurred.
    ASSERT_TRUE(test::waitUntil([&] {
        const QList<QQuickItem*> blurs = f.all(merged, QStringLiteral("tokenBlur"));
        return blurs.size() == 2 && std::all_of(blurs.begin(), blurs.end(), [](QQuickItem* blur) {
            return blur->property("status").toInt() == 1;
        });
    }));
    EXPECT_FALSE(f.harness.window()->grabWindow().isNull());
    clock.advance(0.26);
    // The blurs exist only for the cross-fade; once it has ended, the word is drawn without them.
    EXPECT_TRUE(f.all(merged, QStringLiteral("tokenBlur")).isEmpty());
    EXPECT_EQ(view->property("displayedText").toString(), QStringLiteral("we cannot."));
}

TEST(LiveTranscriptQmlTest, ContentChoosesItsPresentation)
{
    // The expected lists hold only what is visible, in tree order. An empty list means that
    // nothing of that kind shows.
    struct Case {
        const char* name;
        QVariantMap properties;
        const char* presentation;
        QStringList labels;
        QStringList texts;
        QStringList pending; // label, then text
        const char* transcript;
    };
    // One plain speaker, one with a blank name and one with a padded name and no text. The blank
    // name gives no label and no "name: " prefix in the transcript. " Ann " is trimmed, and her
    // empty text still makes the line "Ann: ".
    const QVariantList twoSpeakers{
        QVariantMap{{"id", "a"}, {"speakerName", "Speaker 1"}, {"text", "Hello there."}},
        QVariantMap{{"id", "b"}, {"speakerName", "  "}, {"text", "Hi."}},
        QVariantMap{{"id", "c"}, {"speakerName", " Ann "}, {"text", ""}},
    };
    const Case cases[] = {
        {"blank texts and no segments: the placeholder", {{"confirmedText", " \n "}, {"pendingText", "\t"}},
            "placeholder", {}, {}, {}, ""},
        {"only pending text: the animated words", {{"pendingText", "maybe so"}}, "animatedText", {}, {}, {},
            "maybe so"},
        {"the segment layout asked for: the trimmed text as one segment, the pending text below",
            {{"confirmedText", "  Hello  "}, {"pendingText", "and more"}, {"prefersSpeakerLabeledLayout", true},
                {"pendingSpeakerLabelText", "Speaking"}},
            "segments", {}, {"Hello"}, {"Speaking", "and more"}, "Hello\nand more"},
        {"segments without texts still choose the layout; blank names show no label",
            {{"speakerSegments", twoSpeakers}}, "segments", {"Speaker 1", "Ann"}, {"Hello there.", "Hi.", ""}, {},
            "Speaker 1: Hello there.\nHi.\nAnn: "},
        {"pending spaces show no pending block", {{"speakerSegments", twoSpeakers}, {"pendingText", "   "}}, "segments",
            {"Speaker 1", "Ann"}, {"Hello there.", "Hi.", ""}, {}, "Speaker 1: Hello there.\nHi.\nAnn: "},
        {"the layout asked for with nothing yet: the placeholder", {{"prefersSpeakerLabeledLayout", true}},
            "placeholder", {}, {}, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has an engine and window of its own, so no property set for one case reaches
        // the next.
        LiveTranscriptFixture f;
        QQuickItem* content = f.harness.show(R"(
import QtQuick
import OrvixUI
LiveTranscriptContent { width: 360 })",
            400, 300, c.properties);
        ASSERT_TRUE(content);
        EXPECT_EQ(content->property("presentation").toString(), QString::fromUtf8(c.presentation));
        EXPECT_EQ(f.shownTexts(content, QStringLiteral("segmentLabel")), c.labels);
        EXPECT_EQ(f.shownTexts(content, QStringLiteral("segmentText")), c.texts);
        QStringList pending;
        // The block may be absent or present but hidden; both leave the list empty, which is what
        // the cases without a pending block expect.
        if (QQuickItem* block = f.harness.find(QStringLiteral("pendingBlock"), content); block && block->isVisible())
            pending = f.shownTexts(block, QStringLiteral("pendingLabel"))
                + f.shownTexts(block, QStringLiteral("pendingText"));
        EXPECT_EQ(pending, c.pending);
        // The std::string makes this a comparison of characters. Two char pointers would be
        // compared by address.
        EXPECT_EQ(f.shownTexts(content, QStringLiteral("placeholderText")).size(),
            c.presentation == std::string("placeholder") ? 1 : 0);
        // Lets updates that are still posted arrive before the transcript's text is read.
        test::handlePostedEvents();
        EXPECT_EQ(content->property("transcriptText").toString(), QString::fromUtf8(c.transcript));
        EXPECT_EQ(transcriptAccessibleName(content), QStringLiteral("Live transcript"));
        // The role is compared inside QML because both Accessible and its role constants are names
        // of the QML context.
        EXPECT_TRUE(QQmlExpression(qmlContext(content), content,
            QStringLiteral("Accessible.role === Accessible.EditableText && Accessible.readOnly"))
                        .evaluate()
                        .toBool());
    }
}

TEST(LiveTranscriptQmlTest, SwitchingPresentationStartsTheWordsAfresh)
{
    LiveTranscriptFixture f;
    QQuickItem* content = f.harness.show(R"(
import QtQuick
import OrvixUI
LiveTranscriptContent { width: 360; confirmedText: "one two" })");
    ASSERT_TRUE(content);
    QQuickItem* words = f.harness.find(QStringLiteral("animatedText"), content);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->property("pendingColor").value<QColor>(), content->property("pendingColor").value<QColor>());
    content->setProperty("prefersSpeakerLabeledLayout", true);
    EXPECT_EQ(content->property("presentation").toString(), QStringLiteral("segments"));
    // The text changes while the segments show. On the way back all three words are therefore
    // first content, and "three" does not come in as an addition to "one two".
    content->setProperty("confirmedText", QStringLiteral("one two three"));
    content->setProperty("prefersSpeakerLabeledLayout", false);
    // Looked up again, because the item found before the switch may no longer exist; its pointer
    // is not used after that point.
    QQuickItem* again = f.harness.find(QStringLiteral("animatedText"), content);
    ASSERT_TRUE(again);
    // Made anew with the texts it is shown with: every word settled, numbered from the start.
    auto* model = qvariant_cast<StreamingTranscriptTextViewModel*>(again->property("slotModel"));
    ASSERT_TRUE(model);
    EXPECT_EQ(QList<int>(model->rowSlotIDs()), (QList<int>{10000, 10001, 10002}));
    EXPECT_FALSE(model->isTransitioning(10000));
}

// The gallery section in both schemes; with ORVIX_GALLERY_DIR set the pictures are kept there.
TEST(LiveTranscriptQmlTest, GallerySectionDrawsInBothSchemes)
{
    const QString out = qEnvironmentVariable("ORVIX_GALLERY_DIR");
    for (const ColorScheme scheme : {ColorScheme::Light, ColorScheme::Dark}) {
        LiveTranscriptFixture f;
        // Set before the QML is loaded, so that the section is built in the scheme it is drawn in.
        f.harness.theme().setScheme(scheme);
        // ORVIX_SOURCE_DIR has to name the root of the source tree. The path goes into the QML as
        // an encoded URL, so a space in it arrives as %20 and not as a bare character in the
        // source string.
        const QByteArray qml = "import QtQuick\nimport OrvixUI\nRectangle { color: Theme.windowBackground\n"
                               "  Loader { x: 16; y: 16; width: parent.width - 32; source: '"
            + QUrl::fromLocalFile(qEnvironmentVariable("ORVIX_SOURCE_DIR")
                + QStringLiteral("/OrvixUI/tests/gallery/LiveTranscriptSection.qml"))
                  .toEncoded()
            + "' } }";
        QQuickItem* root = f.harness.show(qml, 960, 222);
        ASSERT_TRUE(root);
        test::handlePostedEvents();
        const QImage image = f.harness.window()->grabWindow();
        ASSERT_FALSE(image.isNull());
        if (!out.isEmpty()) {
            // Each scheme has a file name of its own; otherwise the dark picture would overwrite
            // the light one.
            const QString path = out
                + (scheme == ColorScheme::Dark ? "/live-transcript-kit-dark.png" : "/live-transcript-kit-light.png");
            // Once a directory is asked for, a picture that cannot be written fails the test.
            EXPECT_TRUE(image.save(path)) << path.toStdString();
        }
    }
}
