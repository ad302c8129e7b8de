/*
 * Turns Markdown into rich text in two steps: cmark-gfm parses the UTF-8 into a node tree, and one
 * walk over that tree writes tags as nodes are entered and left. Text and addresses taken from the
 * input are HTML-escaped on their way out, and an address must first pass the openable check. The
 * tree has to outlive the walk, while the parser is gone before the walk begins.
 */
#include "chat/ChatMarkdown.h"

#include <QByteArray>
#include <QStringList>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <memory>

namespace orvix {

namespace {

// The caller owns the returned tree and must release it with cmark_node_free. The tree does not
// depend on the parser or on the bytes it was read from.
cmark_node* parseChatMarkdown(const QByteArray& utf8)
{
    // Must come before the lookups by name, which find registered extensions only. Repeating it is
    // harmless.
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
        cmark_parser_new(CMARK_OPT_DEFAULT), &cmark_parser_free);
    // Attached before feeding, because blocks are already parsed while the text is fed. A name
    // that is not found is skipped, and its syntax then stays ordinary text.
    for (const char* name : {"table", "strikethrough", "autolink"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    return cmark_parser_finish(parser.get());
}

QString chatEscaped(const char* literal)
{
    return QString::fromUtf8(literal ? literal : "").toHtmlEscaped();
}

// The address as an attribute, or nothing when a click must not open it.
QString chatLinkTarget(const char* url)
{
    // Strict mode rejects a malformed address instead of repairing it.
    const QUrl parsed(QString::fromUtf8(url ? url : ""), QUrl::StrictMode);
    if (!parsed.isValid() || !ChatMarkdown::isOpenableLink(parsed))
        return {};
    // Escaped after encoding because it goes inside a quoted attribute, where an ampersand between
    // query items must become an entity.
    return parsed.toString(QUrl::FullyEncoded).toHtmlEscaped();
}

// Paragraph tags are dropped in a tight list, so its items get no paragraph gaps. Just the direct
// parent counts: a paragraph in a quote inside an item keeps its tags.
bool isInTightList(cmark_node* paragraph)
{
    cmark_node* item = cmark_node_parent(paragraph);
    if (!item || cmark_node_get_type(item) != CMARK_NODE_ITEM)
        return false;
    cmark_node* list = cmark_node_parent(item);
    return list && cmark_node_get_list_tight(list);
}

const char* chatHeadingSize(int level)
{
    switch (level) {
    case 1:
        return "1.5em";
    case 2:
        return "1.3em";
    case 3:
        return "1.15em";
    // Levels 4 to 6 share the size of the surrounding text.
    default:
        return "1em";
    }
}

// Depth-first, iteratively, so that deeply nested input cannot exhaust the stack.
QString chatRichTextOf(cmark_node* document)
{
    QString html;
    // Inside an image only its alt text is written.
    int imageDepth = 0;
    std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iter(cmark_iter_new(document), &cmark_iter_free);
    // Containers come up twice, on entering and on leaving, and leaves once, on entering. Cases
    // that write a pair of tags therefore test the event, while leaves write everything in one go.
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const bool entering = event == CMARK_EVENT_ENTER;
        const char* typeName = cmark_node_get_type_string(node);
        const QLatin1String type(typeName ? typeName : "");
        // Inline leaves are handled first and also inside an image, since they make up its alt
        // text. Each case goes straight to the next event, past the image check below.
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_TEXT:
            html += chatEscaped(cmark_node_get_literal(node));
            continue;
        case CMARK_NODE_SOFTBREAK:
            html += QLatin1Char(' ');
            continue;
        case CMARK_NODE_LINEBREAK:
            html += imageDepth ? QStringLiteral(" ") : QStringLiteral("<br/>");
            continue;
        case CMARK_NODE_CODE:
            html += imageDepth
                ? chatEscaped(cmark_node_get_literal(node))
                : QStringLiteral("<code>") + chatEscaped(cmark_node_get_literal(node)) + QStringLiteral("</code>");
            continue;
        case CMARK_NODE_HTML_BLOCK:
        case CMARK_NODE_HTML_INLINE:
            // Raw HTML is left out.
            continue;
        default:
            break;
        }
        // Emphasis, links and other containers inside alt text write no tags. Image nodes must
        // still pass, or the depth would no longer match on leaving a nested image.
        if (imageDepth > 0 && cmark_node_get_type(node) != CMARK_NODE_IMAGE)
            continue;
        switch (cmark_node_get_type(node)) {
        case CMARK_NODE_DOCUMENT:
            break;
        case CMARK_NODE_PARAGRAPH:
            if (!isInTightList(node))
                html += entering ? QStringLiteral("<p>") : QStringLiteral("</p>");
            break;
        case CMARK_NODE_HEADING: {
            const int level = cmark_node_get_heading_level(node);
            html += entering
                ? QStringLiteral("<h%1 style=\"font-size:%2\">").arg(level).arg(QLatin1String(chatHeadingSize(level)))
                : QStringLiteral("</h%1>").arg(level);
            break;
        }
        case CMARK_NODE_BLOCK_QUOTE:
            html += entering ? QStringLiteral("<blockquote>") : QStringLiteral("</blockquote>");
            break;
        case CMARK_NODE_LIST: {
            const bool ordered = cmark_node_get_list_type(node) == CMARK_ORDERED_LIST;
            // An ordered list keeps its first number, so a list that begins at 3 in the Markdown
            // also begins at 3 here.
            if (!entering)
                html += ordered ? QStringLiteral("</ol>") : QStringLiteral("</ul>");
            else if (ordered)
                html += QStringLiteral("<ol start=\"%1\">").arg(cmark_node_get_list_start(node));
            else
                html += QStringLiteral("<ul>");
            break;
        }
        case CMARK_NODE_ITEM:
            html += entering ? QStringLiteral("<li>") : QStringLiteral("</li>");
            break;
        case CMARK_NODE_CODE_BLOCK: {
            QString literal = QString::fromUtf8(cmark_node_get_literal(node));
            // The literal ends with the line break before the closing fence, which would show as
            // an empty last line. Just one is removed, so blank lines meant as code stay.
            if (literal.endsWith(QLatin1Char('\n')))
                literal.chop(1);
            html += QStringLiteral("<pre>") + literal.toHtmlEscaped() + QStringLiteral("</pre>");
            break;
        }
        case CMARK_NODE_THEMATIC_BREAK:
            html += QStringLiteral("<hr/>");
            break;
        case CMARK_NODE_EMPH:
            html += entering ? QStringLiteral("<i>") : QStringLiteral("</i>");
            break;
        case CMARK_NODE_STRONG:
            html += entering ? QStringLiteral("<b>") : QStringLiteral("</b>");
            break;
        case CMARK_NODE_LINK:
        case CMARK_NODE_IMAGE: {
            const bool image = cmark_node_get_type(node) == CMARK_NODE_IMAGE;
            if (image)
                imageDepth += entering ? 1 : -1;
            // Only the outermost image gets a link. Entering it makes the depth 1 and opens the
            // link; a nested image makes it 2 and is skipped. Leaving the nested one gives 1,
            // skipped again, and leaving the outer one gives 0 and closes the link.
            if (image && imageDepth > (entering ? 1 : 0))
                break;
            // Worked out on entering and on leaving from the same address, so the opening and
            // closing tags are either both written or both left out. Without a target the text or
            // alt text stands alone.
            const QString target = chatLinkTarget(cmark_node_get_url(node));
            if (target.isEmpty())
                break;
            html += entering ? QStringLiteral("<a href=\"") + target + QStringLiteral("\">") : QStringLiteral("</a>");
            break;
        }
        // Extension node types get their values at run time and cannot be case labels, so they are
        // told apart by name.
        default:
            // The extensions' nodes: tables and strikethrough.
            if (type == QLatin1String("table")) {
                html += entering ? QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"4\">")
                                 : QStringLiteral("</table>");
            } else if (type == QLatin1String("table_header") || type == QLatin1String("table_row")) {
                html += entering ? QStringLiteral("<tr>") : QStringLiteral("</tr>");
            } else if (type == QLatin1String("table_cell")) {
                // Whether a cell is a heading cell is known from its row, so the parent is asked
                // on both events.
                cmark_node* row = cmark_node_parent(node);
                const bool header
                    = row && QLatin1String(cmark_node_get_type_string(row)) == QLatin1String("table_header");
                html += entering ? (header ? QStringLiteral("<th>") : QStringLiteral("<td>"))
                                 : (header ? QStringLiteral("</th>") : QStringLiteral("</td>"));
            } else if (type == QLatin1String("strikethrough")) {
                html += entering ? QStringLiteral("<s>") : QStringLiteral("</s>");
            }
            break;
        }
    }
    return html;
}

} // namespace

QString ChatMarkdown::toRichText(const QString& markdown)
{
    // Freed on return, after the walk has copied everything it needs into the result.
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
        parseChatMarkdown(markdown.toUtf8()), &cmark_node_free);
    return chatRichTextOf(document.get());
}

// An address without a scheme, such as a relative one, is refused. So are a mail address without a
// recipient and a web address without a host.
bool ChatMarkdown::isOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace orvix
