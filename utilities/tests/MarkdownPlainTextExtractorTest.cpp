#include "MarkdownPlainTextExtractor.h"

#include <gtest/gtest.h>

using orvix::MarkdownPlainTextExtractor::strip;

TEST(MarkdownPlainTextExtractorTest, ReducesMarkdownToPlainText)
{
    const struct {
        const char* markdown;
        const char* plain;
    } cases[] = {
        {"# Title\n\nSome **bold** text", "Title\nSome bold text"},
        {"See [the docs](https://example.com/x?y=1) now", "See the docs now"},
        {"![a cat](cat.png)", "a cat"},
        {"<span class=\"x\"></span><br/>", ""},
        {"a <b>bold</b> word", "a bold word"},
        {"<div>\nblock\n</div>", ""},
        {"one\n\ntwo\n\n\n\nthree", "one\ntwo\nthree"},
        {"first line\nsecond line", "first line second line"},
        {"  a \t\t  b  ", "a b"},
        {"| h1 | h2 |\n|---|---|\n| a | b |", "h1h2ab"},
        {"- a\n- b", "a\n\nb"},
        {"1. *x*\n2. ~~y~~", "x\n\ny"},
        {"Use `code` here", "Use code here"},
        {"```\nlet x = 1\n```\nafter", "let x = 1\n\nafter"},
        {"line one  \nline two", "line one\nline two"},
        {"above\n\n---\n\nbelow", "above\n\nbelow"},
        {"> quoted _text_", "quoted text"},
        {"plain words", "plain words"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(strip(QString::fromUtf8(c.markdown)), QString::fromUtf8(c.plain)) << c.markdown;
}

TEST(MarkdownPlainTextExtractorTest, DeepNestingDoesNotCrash)
{
    const QString quotes = QString(QStringLiteral("> ")).repeated(5000) + QStringLiteral("deep");
    EXPECT_EQ(strip(quotes), QStringLiteral("deep"));
}
