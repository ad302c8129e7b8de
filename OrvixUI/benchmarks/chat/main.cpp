// The chat views' costs: a 20,000-character answer streamed in 20-character pieces (each renderer update, each
// update of the message list with its rich text, and the frame that shows it), a conversation of 200 messages
// opened and scrolled, and a keystroke in the composer. Run in the private desktop session
// (`scripts/desktop-session build/OrvixUI/orvix_chat_benchmark`). Figures for the development notes, not a test.

#include "FrameBenchmark.h"
#include "RunStatistics.h"
#include "TestSupport.h"
#include "chat/AIChatMessageListModel.h"
#include "chat/AIChatMessageListState.h"
#include "chat/ChatMarkdown.h"
#include "chat/StreamingMarkdownRenderer.h"
#include "symbols/SymbolImageProvider.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <algorithm>
#include <cstdio>
#include <vector>

void qml_register_types_OrvixUI();

using namespace orvix;

namespace {

void chatReport(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    const auto statistics = benchmarks::runStatistics(ms);
    std::printf("%-52s p50 %8.3f ms  p95 %8.3f ms  worst %8.3f ms  of %zu runs\n", what, statistics.p50, statistics.p95,
        ms.back(), statistics.runs);
}

// An answer of about `length` characters with headings, lists, emphasis, code and tables.
QString chatLongAnswer(qsizetype length)
{
    const QString block = QStringLiteral(
        "## Section\n\nThe team **agreed** on the plan and _noted_ the risks of `rollout`:\n\n- first point with a "
        "[link](https://example.org/a_b)\n- second point, ~~struck~~ and kept\n\n| Owner | Task |\n|---|---|\n| Ana "
        "| Notes |\n\n```\ncode line one\ncode line two\n```\n\n");
    QString text;
    while (text.size() < length)
        text += block;
    return text.left(length);
}

double chatMs(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void measureRenderer(const QString& answer)
{
    std::vector<double> updates;
    std::vector<double> moves;
    StreamingMarkdownRenderer renderer;
    QElapsedTimer timer;
    for (qsizetype end = 20; end <= answer.size(); end += 20) {
        const QString text = answer.left(end);
        const qsizetype before = renderer.stableLength;
        timer.start();
        renderer.update(text, false);
        updates.push_back(chatMs(timer));
        if (renderer.stableLength != before) {
            timer.start();
            const QString richText = ChatMarkdown::toRichText(renderer.stableMarkdown);
            moves.push_back(chatMs(timer));
            Q_UNUSED(richText);
        }
    }
    chatReport("renderer update (20,000 chars in 20-char pieces)", updates);
    chatReport("moved stable prefix to rich text", moves);
}

void measureStreamedList(QQmlEngine& engine, const QString& answer)
{
    AIChatMessageListModel conversation;
    const QUuid question = QUuid::createUuid();
    const QUuid reply = QUuid::createUuid();
    const AIChatMessage asked = AIChatMessage::make(question, AIChatRole::user, QStringLiteral("Summarise?"), false);
    conversation.setMessages({asked, AIChatMessage::make(reply, AIChatRole::assistant, QString(), true)});
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport OrvixUI\nAIChatMessagesView { width: 640; height: 800 }\n", QUrl());
    test::FrameBenchmark bench(component);
    if (!bench.isLoaded()) {
        std::fprintf(stderr, "%s\n", qPrintable(bench.warnings().join('\n')));
        return;
    }
    bench.window()->contentItem()->childItems().value(0)->setProperty("messages", QVariant::fromValue(&conversation));
    bench.show(640, 800);
    std::vector<double> updates;
    std::vector<double> frames;
    QElapsedTimer timer;
    StreamingMarkdownRenderer split;
    for (qsizetype end = 20; end <= answer.size(); end += 20) {
        const QString text = answer.left(end);
        split.update(text, false);
        timer.start();
        // As the preview builds it: the message with its renderer's split.
        conversation.setMessages({asked,
            AIChatMessage::make(reply, AIChatRole::assistant, text, false, split.stableMarkdown, split.unstableTail,
                split.needsParagraphSpacing)});
        updates.push_back(chatMs(timer));
        timer.start();
        bench.nextFrame();
        frames.push_back(chatMs(timer));
    }
    chatReport("list update with the streamed answer", updates);
    chatReport("the frame after it", frames);
}

void measureLongConversation(QQmlEngine& engine)
{
    AIChatMessageListModel conversation;
    QList<AIChatMessage> messages;
    for (int i = 0; i < 100; ++i) {
        messages.append(AIChatMessage::make(
            QUuid::createUuid(), AIChatRole::user, QStringLiteral("Question %1 about the meeting?").arg(i), false));
        messages.append(AIChatMessage::make(QUuid::createUuid(), AIChatRole::assistant, chatLongAnswer(600), false));
    }
    conversation.setMessages(messages);
    std::vector<double> opens;
    std::vector<double> scrolls;
    for (int run = 0; run < 5; ++run) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport OrvixUI\nAIChatMessagesView { objectName: 'list'; width: 640; "
                          "height: 800 }\n",
            QUrl());
        test::FrameBenchmark bench(component);
        auto* list = bench.find(QStringLiteral("list"));
        if (!list) {
            std::fprintf(stderr, "%s\n", qPrintable(bench.warnings().join('\n')));
            return;
        }
        list->setProperty("messages", QVariant::fromValue(&conversation));
        if (const std::optional<double> first = bench.show(640, 800))
            opens.push_back(*first);
        const test::FrameReport report
            = bench.run([](test::FrameBenchmark& b) { b.scroll(QStringLiteral("list"), 60, -3); });
        if (report.longestFrameMs)
            scrolls.push_back(*report.longestFrameMs);
    }
    chatReport("200 messages: first frame", opens);
    chatReport("200 messages: longest frame while scrolling", scrolls);
}

void measureComposer(QQmlEngine& engine)
{
    std::vector<double> longest;
    for (int run = 0; run < 5; ++run) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport OrvixUI\nAIChatComposerView { width: 420; placeholder: 'Ask'; "
                          "onTextEdited: t => { text = t } }\n",
            QUrl());
        test::FrameBenchmark bench(component);
        if (!bench.isLoaded())
            return;
        bench.show(420, 120);
        const test::FrameReport report = bench.run([](test::FrameBenchmark& b) {
            b.type(QStringLiteral("chatComposerField"), QStringLiteral("What did Ana promise about the launch?"));
        });
        if (report.longestFrameMs)
            longest.push_back(*report.longestFrameMs);
    }
    chatReport("composer keystrokes: longest frame", longest);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    qml_register_types_OrvixUI();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.addImageProvider(SymbolImageProvider::providerName, new SymbolImageProvider);
    const QString answer = chatLongAnswer(20000);
    measureRenderer(answer);
    measureStreamedList(engine, answer);
    measureLongConversation(engine);
    measureComposer(engine);
    return 0;
}
