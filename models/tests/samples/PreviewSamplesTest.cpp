/*
 * Pins the plain data behind the samples: the fixed texts, and the table that describes each
 * transcript with its parent, mode and recording by name. The exact lengths make an accidental
 * edit of a text visible, and the structural checks show where it happened. The table checks make
 * sure that each parent name leads to a row, since rows refer to one another by name.
 */
#include "samples/PreviewSamples.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace orvix;
namespace S = orvix::PreviewSamples;

TEST(PreviewSamples, Texts)
{
    // QString and its views count UTF-16 units, not bytes, which matters for the Markdown text
    // further down.
    EXPECT_EQ(S::meetingText1.size(), 84);
    EXPECT_EQ(S::meetingText2.size(), 108);
    EXPECT_EQ(S::meetingText3.size(), 136);
    EXPECT_EQ(S::loremText.size(), 105);
    EXPECT_EQ(S::longTextSentence.size(), 82);
    // 17 sentences of 82 characters make 1394; the remaining 16 are as many as there are gaps
    // between 17 sentences.
    EXPECT_EQ(S::longText().size(), 1410);
    EXPECT_EQ(S::longText().count(S::longTextSentence), 17);

    const QString markdown = S::markdownDocument.toString();
    EXPECT_EQ(markdown.size(), 871);
    // The three lines with an arrow explain the difference of 6: U+2192 is one unit in UTF-16 but
    // three bytes in UTF-8, so 871 + 3 × 2 = 877. One more character outside ASCII would break
    // this.
    EXPECT_EQ(markdown.toUtf8().size(), 877);
    const QStringList lines = markdown.split('\n');
    ASSERT_EQ(lines.size(), 17);
    EXPECT_FALSE(markdown.endsWith('\n'));
    // The indentation of four spaces belongs to the text, so trimming the literal would change
    // what is shown.
    for (const QString& line : lines)
        EXPECT_TRUE(line.isEmpty() || line.startsWith("    ")) << line.toStdString();
    EXPECT_EQ(lines.indexOf(""), 7);
    EXPECT_EQ(lines.lastIndexOf(""), 12);
    EXPECT_EQ(lines[0], "    ### New Architecture Plan");
    EXPECT_EQ(lines[8], "    ### Additional Requirements");
    EXPECT_EQ(lines[13], "    ### Implementation Priority");
    for (int i : {4, 5, 6})
        EXPECT_TRUE(lines[i].startsWith("      - ") && lines[i].contains(QChar(0x2192))) << i;
    for (int i : {9, 10, 11})
        EXPECT_TRUE(lines[i].startsWith("    - [ ]")) << i;
    for (int i : {14, 15, 16})
        EXPECT_TRUE(lines[i].startsWith(QString("    %1. ").arg(i - 13))) << i;
    for (const char* label : {"**Application Memory**", "**Mode Restoration**", "**Selection Logic**"})
        EXPECT_TRUE(markdown.contains(label)) << label;
}

TEST(PreviewSamples, TranscriptTable)
{
    const QList<S::TranscriptSample> samples = S::transcriptSamples();
    ASSERT_EQ(samples.size(), 10);
    QSet<QString> names;
    for (const S::TranscriptSample& s : samples) {
        names.insert(s.name);
        if (s.parentName) {
            EXPECT_TRUE(S::transcriptSample(*s.parentName).has_value()) << s.name.toStdString();
        }
        // Only the meeting versions share the recording.
        EXPECT_EQ(s.sharesRecording, s.recording.filename == "meeting.m4a") << s.name.toStdString();
    }
    // As many distinct names as rows, so a lookup by name cannot be ambiguous.
    EXPECT_EQ(names.size(), 10);

    // Nine of the ten rows are listed; the Markdown sample is the one left out.
    const QList<QString> order = S::mockTranscriptionNames();
    ASSERT_EQ(order.size(), 9);
    EXPECT_EQ(order[5], "mockCompletedTranscriptionV1");
    EXPECT_FALSE(order.contains("mockMarkdownTranscription"));
    for (const QString& name : order)
        EXPECT_TRUE(names.contains(name)) << name.toStdString();

    // The results are dereferenced directly, so these four names must stay in the table.
    const auto v1 = *S::transcriptSample(u"mockCompletedTranscriptionV1");
    const auto v2 = *S::transcriptSample(u"mockCompletedTranscriptionV2");
    const auto v3 = *S::transcriptSample(u"mockCompletedTranscriptionV3");
    const auto markdown = *S::transcriptSample(u"mockMarkdownTranscription");
    EXPECT_EQ(v1.parentName, std::nullopt);
    EXPECT_EQ(v2.parentName, v1.name);
    EXPECT_EQ(v3.parentName, v2.name);
    EXPECT_EQ(std::tuple(v1.version, v2.version, v3.version), std::tuple(1, 2, 3));
    EXPECT_EQ(std::tuple(v1.isActive, v2.isActive, v3.isActive), std::tuple(false, false, true));
    EXPECT_EQ(std::tuple(v1.modeName, v2.modeName, v3.modeName),
        std::tuple(std::optional<QString>("Dictation"), std::optional<QString>("Email"),
            std::optional<QString>("Document Writing")));
    // The Markdown sample mirrors V3 but for its processed text.
    EXPECT_EQ(std::tuple(markdown.version, markdown.isActive, markdown.parentName, markdown.text, markdown.age),
        std::tuple(v3.version, v3.isActive, v3.parentName, v3.text, v3.age));
    EXPECT_EQ(markdown.processedText, S::markdownDocument.toString());
    // V3 has processed text equal to its own text, which leaves the Markdown sample as the one
    // with a formatted result.
    EXPECT_EQ(v3.processedText, v3.text);

    const auto failed = *S::transcriptSample(u"mockFailedTranscription");
    EXPECT_EQ(failed.status, "failed");
    EXPECT_EQ(failed.text, "");
    EXPECT_EQ(failed.processedText, QString("")); // present, not absent
    EXPECT_EQ(failed.recording.duration, 25);
    EXPECT_EQ(S::transcriptSample(u"mockTranscriptionFour")->age, 12000000);
    // Nothing was processed here, so the value is absent, unlike the empty text of the failed
    // sample.
    EXPECT_EQ(S::transcriptSample(u"mockLongTranscription")->processedText, std::nullopt);
    EXPECT_EQ(S::transcriptSample(u"nothing"), std::nullopt);
}
