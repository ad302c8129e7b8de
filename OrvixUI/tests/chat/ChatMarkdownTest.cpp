/*
 * Checks the conversion of Markdown from a model into the HTML that a rich text view shows, and
 * the test that decides which addresses a click may open. Expectations are fragments that the HTML
 * must contain or must lack, so the markup around them may change freely. A last case feeds
 * extreme nesting, where the depth of the input matters and not its meaning.
 */
#include "chat/ChatMarkdown.h"

#include <gtest/gtest.h>

#include <QTextDocument>

using namespace orvix;

// The safe forms: model output never brings raw HTML, never makes the view fetch anything, and keeps a link only
// for the schemes a click may open.
TEST(ChatMarkdownTest, RendersTheReadSubsetAndDropsWhatIsUnsafe)
{
    struct Case {
        const char* name;
        QString markdown;
        QStringList contains;
        QStringList absent;
    };
    const QList<Case> cases{
        {"heading and list", "# Title\n\n- one\n- two\n", {"<h1", "Title</h1>", "<ul><li>one</li><li>two</li></ul>"},
            {}},
        {"emphasis and code", "**b** _i_ `c` ~~s~~", {"<b>b</b>", "<i>i</i>", "<code>c</code>", "<s>s</s>"}, {}},
        {"fenced code is escaped", "```\n<a href=x>\n```\n", {"<pre>&lt;a href=x&gt;</pre>"}, {"<a href"}},
        {"table", "| a | b |\n|---|---|\n| 1 | 2 |\n", {"<table", "<th>a</th>", "<td>2</td>"}, {}},
        {"http link", "[site](https://example.org/x?a=1&b=2)",
            {"<a href=\"https://example.org/x?a=1&amp;b=2\">site</a>"}, {}},
        {"autolink", "see www.example.org now", {"<a href=\"http://www.example.org\">"}, {}},
        {"mail link", "[me](mailto:a@example.org)", {"<a href=\"mailto:a@example.org\">me</a>"}, {}},
        {"script link keeps its text only", "[x](javascript:alert(1))", {"x"}, {"href", "javascript"}},
        {"file link", "[x](file:///etc/passwd)", {"x"}, {"href", "passwd"}},
        {"data link", "[x](data:text/html,hi)", {"x"}, {"href"}},
        {"the application's own scheme", "[x](orvix://open)", {"x"}, {"href"}},
        {"raw inline HTML", "a <img src=\"http://e.org/t.png\"> b <script>x()</script>", {"a ", " b "},
            {"<img", "<script"}},
        {"raw HTML block", "<div onclick=\"x\">hi</div>\n\ntext", {"text"}, {"<div", "onclick"}},
        {"an image is its alt text, linked", "![the chart](https://example.org/c.png)",
            {"<a href=\"https://example.org/c.png\">the chart</a>"}, {"<img"}},
        {"an image of another scheme is its alt text", "![alt](file:///x.png)", {"alt"}, {"<img", "href"}},
        {"escaped text", "1 < 2 & 3 > 2", {"1 &lt; 2 &amp; 3 &gt; 2"}, {}},
    };
    for (const Case& c : cases) {
        const QString html = ChatMarkdown::toRichText(c.markdown);
        // Both loops are needed: an empty result would pass the absence checks, and an unfiltered
        // one could pass the presence checks.
        for (const QString& part : c.contains)
            EXPECT_TRUE(html.contains(part)) << c.name << ": " << html.toStdString() << " lacks " << part.toStdString();
        for (const QString& part : c.absent)
            EXPECT_FALSE(html.contains(part)) << c.name << ": " << html.toStdString() << " has " << part.toStdString();
    }
}

TEST(ChatMarkdownTest, OpensOnlyWebAndMailAddresses)
{
    for (const char* address : {"https://example.org", "http://example.org/a", "mailto:a@example.org"})
        EXPECT_TRUE(ChatMarkdown::isOpenableLink(QUrl(address))) << address;
    for (const char* address : {"javascript:alert(1)", "file:///etc/passwd", "data:text/html,x", "orvix://x",
             "ftp://example.org", "https://", "relative/path", ""})
        EXPECT_FALSE(ChatMarkdown::isOpenableLink(QUrl(address))) << address;
}

TEST(ChatMarkdownTest, DeepNestingDoesNotExhaustTheStack)
{
    // In Markdown each > at the start of a line opens another block quote, so this line is 20,000
    // quotes deep. Code that calls itself once per level could overflow the stack, which would end
    // the whole test program. The check for the word shows in addition that the innermost text is
    // kept.
    const QString nested = QString(20000, QLatin1Char('>')) + QStringLiteral(" deep");
    const QString html = ChatMarkdown::toRichText(nested);
    EXPECT_TRUE(html.contains("deep"));
}
