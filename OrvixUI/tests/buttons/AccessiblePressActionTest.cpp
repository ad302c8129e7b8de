// Every pressable control in the project's QML answers the accessibility action "Press" itself. Under Qt 6.4 the
// bridge lists "Press" on a Qt Quick button but never clicks it (and a tab or a delegate offers only "SetFocus"),
// so a screen reader or voice control presses nothing unless the control handles `Accessible.onPressAction`. This
// walks the sources, so a new screen's button without it fails here.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

// The controls that are pressed: Qt Quick Controls' buttons and delegates. Check boxes, switches and radio buttons
// are toggled, which Qt's own "Toggle" does.
const QStringList pressableControlTypes = {
    QStringLiteral("Button"),
    QStringLiteral("ToolButton"),
    QStringLiteral("RoundButton"),
    QStringLiteral("TabButton"),
    QStringLiteral("ItemDelegate"),
    QStringLiteral("MenuItem"),
    QStringLiteral("AbstractButton"),
    QStringLiteral("DelayButton"),
    QStringLiteral("SwipeDelegate"),
};

// The kit's Qt Quick buttons and menu entries, which answer "Press" themselves (a second handler in their caller
// would press them twice); their callers must still name them.
const QStringList selfPressingKitTypes = {
    QStringLiteral("OrvixFlatButton"),
    QStringLiteral("OrvixMenuItem"),
};

// The QML text with comments and string contents blanked (their length kept), so braces and words in them count
// for nothing.
QString pressWalkBlankCommentsAndStrings(const QString& text)
{
    QString out = text;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out[i];
        if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'/') {
            while (i < out.size() && out[i] != u'\n')
                out[i++] = u' ';
        } else if (c == u'/' && i + 1 < out.size() && out[i + 1] == u'*') {
            while (i < out.size() && !(out[i] == u'*' && i + 1 < out.size() && out[i + 1] == u'/'))
                out[i++] = u' ';
            if (i + 1 < out.size())
                out[i] = out[i + 1] = u' ';
            ++i;
        } else if (c == u'"' || c == u'\'' || c == u'`') {
            for (++i; i < out.size() && out[i] != c; ++i) {
                if (out[i] == u'\\' && i + 1 < out.size())
                    out[i++] = u' ';
                out[i] = u' ';
            }
        }
    }
    return out;
}

struct PressWalkObject {
    QString type;
    int line = 0;
    QString ownText; // the object's body without anything nested in it
};

// Every object declaration ("Type {" or "Module.Type {") with the text that is its own.
std::vector<PressWalkObject> pressWalkObjects(const QString& source)
{
    static const QRegularExpression typeBefore(QStringLiteral("(?<![\\w.])([A-Z]\\w*(?:\\.[A-Z]\\w*)*)\\s*$"));
    const QString text = pressWalkBlankCommentsAndStrings(source);
    std::vector<PressWalkObject> objects;
    struct Open {
        int object; // index in objects, or -1 for a script block or a value
    };
    std::vector<Open> open;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'{') {
            const QString before = text.mid(lineStart, i - lineStart);
            const QRegularExpressionMatch type = typeBefore.match(before);
            if (type.hasMatch()) {
                PressWalkObject object;
                object.type = type.captured(1).section(u'.', -1);
                object.line = int(source.left(i).count(u'\n')) + 1;
                objects.push_back(object);
                open.push_back({int(objects.size()) - 1});
            } else {
                open.push_back({-1});
            }
            lineStart = i + 1;
            continue;
        }
        if (c == u'}') {
            if (!open.empty())
                open.pop_back();
            lineStart = i + 1;
            continue;
        }
        if (c == u'\n' || c == u';')
            lineStart = i + 1;
        if (!open.empty() && open.back().object >= 0)
            objects[size_t(open.back().object)].ownText.append(c);
    }
    return objects;
}

// What a pressable control lacks, one line each ("<line>: <Type> <what>").
QStringList pressWalkFaults(const QString& source)
{
    static const QRegularExpression pressAction(QStringLiteral("\\bAccessible\\.onPressAction\\s*:"));
    static const QRegularExpression buttonRole(QStringLiteral("\\bAccessible\\.role\\s*:\\s*Accessible\\.Button\\b"));
    static const QRegularExpression anyRole(QStringLiteral("\\bAccessible\\.role\\s*:"));
    static const QRegularExpression name(QStringLiteral("(?:\\bAccessible\\.name|(?<![\\w.])text)\\s*:"));
    QStringList faults;
    for (const PressWalkObject& object : pressWalkObjects(source)) {
        const bool kit = selfPressingKitTypes.contains(object.type);
        const bool control = kit || pressableControlTypes.contains(object.type);
        if (!control && !object.ownText.contains(buttonRole))
            continue;
        const QString where = QString::number(object.line) + QStringLiteral(": ") + object.type;
        if (kit && object.ownText.contains(pressAction))
            faults << where + QStringLiteral(" presses itself; a handler here presses it twice");
        else if (!kit && !object.ownText.contains(pressAction))
            faults << where + QStringLiteral(" has no Accessible.onPressAction");
        // A Qt Quick button has a role of its own; any other item made a button says so.
        if (!control && !object.ownText.contains(anyRole))
            faults << where + QStringLiteral(" has no Accessible.role");
        if (!object.ownText.contains(name))
            faults << where + QStringLiteral(" has no Accessible.name");
    }
    return faults;
}

} // namespace

// The walk itself, on small sources: what it must flag and what it must let pass.
TEST(AccessiblePressActionTest, TheWalkFindsControlsWithoutAPressAction)
{
    struct Case {
        const char* qml;
        QStringList faults;
    };
    const Case cases[] = {
        {"Item {\n    Button { text: qsTr(\"Save\") }\n}\n", {"2: Button has no Accessible.onPressAction"}},
        {"Item {\n  Button { text: \"Save\"; Accessible.onPressAction: clicked() }\n}\n", {}},
        {"Item {\n  QQC.TabButton {\n    text: \"One\"\n    onClicked: { if (x) { y() } }\n  }\n}\n",
            {"2: TabButton has no Accessible.onPressAction"}},
        // The action on a nested object is not the control's.
        {"AbstractButton {\n  contentItem: Item { Accessible.onPressAction: f() }\n  Accessible.name: \"A\"\n}\n",
            {"1: AbstractButton has no Accessible.onPressAction"}},
        // A mouse area made a button needs the action and a name; one that is no button is left alone.
        {"Rectangle {\n  Accessible.role: Accessible.Button\n  MouseArea { onClicked: f() }\n}\n",
            {"1: Rectangle has no Accessible.onPressAction", "1: Rectangle has no Accessible.name"}},
        {"MouseArea {\n  onClicked: f()\n}\n", {}},
        // Symbol-only: no text, so the name must be given.
        {"ToolButton {\n  icon.source: \"x.svg\"\n  Accessible.onPressAction: clicked()\n}\n",
            {"1: ToolButton has no Accessible.name"}},
        // The kit's buttons and menu entries press themselves: a caller names them and adds no second handler.
        {"Item {\n  OrvixFlatButton { text: \"Save\" }\n  OrvixMenuItem { Accessible.name: \"Open\" }\n}\n", {}},
        {"Item {\n  OrvixFlatButton {\n    icon.source: \"x.svg\"\n    Accessible.onPressAction: clicked()\n  }\n}\n",
            {"2: OrvixFlatButton presses itself; a handler here presses it twice",
                "2: OrvixFlatButton has no Accessible.name"}},
        // Words in comments and strings are not declarations.
        {"Item {\n  // Button { }\n  property string s: \"Button {\"\n  CheckBox { text: \"Loud\" }\n}\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.qml);
        EXPECT_EQ(pressWalkFaults(QString::fromUtf8(c.qml)), c.faults);
    }
}

TEST(AccessiblePressActionTest, EveryPressableControlOfTheApplicationAndTheKitHasAPressAction)
{
    const QDir root(qEnvironmentVariable("ORVIX_SOURCE_DIR"));
    ASSERT_TRUE(root.exists(QStringLiteral("OrvixUI"))) << "ORVIX_SOURCE_DIR: " << qPrintable(root.path());
    int filesRead = 0;
    int controlsSeen = 0;
    QStringList faults;
    // The application's screens lie in its domain folders, beside their view models.
    for (const QString& folder : {QStringLiteral("orvix"), QStringLiteral("OrvixUI")}) {
        const int filesBefore = filesRead;
        QDirIterator files(root.filePath(folder), {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            // The test windows and the benchmarks' scenes are not screens of the application.
            if (path.contains(QStringLiteral("/tests/")) || path.contains(QStringLiteral("/benchmarks/")))
                continue;
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
            ++filesRead;
            const QString source = QString::fromUtf8(file.readAll());
            for (const PressWalkObject& object : pressWalkObjects(source))
                controlsSeen
                    += pressableControlTypes.contains(object.type) || selfPressingKitTypes.contains(object.type);
            for (const QString& fault : pressWalkFaults(source))
                faults << root.relativeFilePath(path) + u':' + fault;
        }
        // Each of the two holds dozens of QML files: fewer means the walk looks where they no longer are.
        EXPECT_GT(filesRead - filesBefore, 20) << qPrintable(folder);
    }
    EXPECT_GT(controlsSeen, 5) << "the walk finds the controls at all";
    EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(u'\n'));
}
