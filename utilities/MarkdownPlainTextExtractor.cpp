/*
 * Parses the Markdown into a cmark tree, walks it once to gather text as UTF-8 bytes, then tidies
 * the white space with two regular expressions. The tree belongs to strip(), which frees it after
 * the walk. Node types the walk does not name add nothing themselves, though their children are
 * still visited.
 */
#include "MarkdownPlainTextExtractor.h"

#include <QRegularExpression>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <memory>

namespace orvix {

namespace {

cmark_node* parseWithExtensions(const QByteArray& utf8)
{
    // Must come before the lookups below, which find only registered extensions; one that is not
    // found is skipped. Attaching has to precede feeding, since the extensions take part in the
    // parsing.
    cmark_gfm_core_extensions_ensure_registered();
    std::unique_ptr<cmark_parser, decltype(&cmark_parser_free)> parser(
        cmark_parser_new(CMARK_OPT_DEFAULT), &cmark_parser_free);
    for (const char* name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"}) {
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser.get(), extension);
    }
    cmark_parser_feed(parser.get(), utf8.constData(), size_t(utf8.size()));
    // The finished tree is the caller's to free and outlives the parser released here.
    return cmark_parser_finish(parser.get());
}

// Depth-first walk; each node contributes its literal and/or a closing line
// feed. Iterative, so deeply nested input cannot exhaust the stack.
QString collectPlainText(cmark_node* document)
{
    QByteArray parts;
    std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> iter(cmark_iter_new(document), &cmark_iter_free);
    for (cmark_event_type event; (event = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
        cmark_node* node = cmark_iter_get_node(iter.get());
        const cmark_node_type type = cmark_node_get_type(node);
        // Leaf nodes such as text, code and breaks get only an enter event, so whatever they give
        // must be added here.
        if (event == CMARK_EVENT_ENTER) {
            if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE) {
                parts.append(cmark_node_get_literal(node));
            } else if (type == CMARK_NODE_CODE_BLOCK) {
                parts.append(cmark_node_get_literal(node));
                parts.append('\n');
            } else if (type == CMARK_NODE_SOFTBREAK) {
                parts.append(' ');
            } else if (type == CMARK_NODE_LINEBREAK || type == CMARK_NODE_THEMATIC_BREAK) {
                parts.append('\n');
            }
        } else if (event == CMARK_EVENT_EXIT) {
            // Containers end their line on exit, after their children's text. A list item holding
            // a paragraph therefore gives two line feeds, one for each.
            if (type == CMARK_NODE_PARAGRAPH || type == CMARK_NODE_HEADING || type == CMARK_NODE_ITEM)
                parts.append('\n');
        }
    }
    return QString::fromUtf8(parts);
}

} // namespace

QString MarkdownPlainTextExtractor::strip(const QString& markdown)
{
    static const QRegularExpression spaces(QStringLiteral("[ \\t]+"));
    static const QRegularExpression lineFeeds(QStringLiteral("\\n{3,}"));
    std::unique_ptr<cmark_node, decltype(&cmark_node_free)> document(
        parseWithExtensions(markdown.toUtf8()), &cmark_node_free);
    QString text = collectPlainText(document.get());
    text.replace(spaces, QStringLiteral(" "));
    // Nested blocks pile up line feeds: an item "a" with a nested item "b", then a paragraph "c",
    // arrives as "a\nb\n\n\nc\n" and leaves as "a\nb\n\nc".
    text.replace(lineFeeds, QStringLiteral("\n\n"));
    return text.trimmed();
}

} // namespace orvix
