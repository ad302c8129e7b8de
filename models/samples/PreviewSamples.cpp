/*
 * Describes the samples as plain values, built afresh on every call. Two helpers fill in what the
 * meeting versions and the single samples have in common, transcriptSamples() lists the rows and
 * transcriptSample() searches them. Recordings, modes and parents are given as values or names
 * here, so no record exists yet.
 */
#include "PreviewSamples.h"

#include <QStringList>

namespace orvix::PreviewSamples {

QString longText()
{
    // Joining 17 copies puts 16 spaces between them and none at the end.
    return QStringList(17, longTextSentence.toString()).join(QLatin1Char(' '));
}

RecordingSample multiTranscriptAudioRecording()
{
    return {QStringLiteral("meeting.m4a"), QStringLiteral("/recordings/meeting.m4a"), 120};
}

namespace {
// Only the duration varies; name and path are the same for each such recording and cannot tell
// them apart.
RecordingSample ownRecording(double duration)
{
    return {QStringLiteral("test.m4a"), QStringLiteral("/test/path"), duration};
}

TranscriptSample meetingVersion(const char* name, const char* mode, qint64 version, bool active,
    std::optional<QString> parent, qint64 age, QStringView text)
{
    // The values are positional and must follow the field order of TranscriptSample. The same text
    // serves as raw and processed text.
    return {QString::fromLatin1(name), true, multiTranscriptAudioRecording(), QString::fromLatin1(mode),
        QStringLiteral("completed"), version, active, std::move(parent), age, text.toString(), text.toString()};
}

// An empty processed text differs from none: the failed sample passes QString() and so has one
// that is empty, while the long sample passes nullopt and has none.
TranscriptSample single(const char* name, double recording, std::optional<QString> mode, const char* status, qint64 age,
    QString text, std::optional<QString> processed)
{
    return {QString::fromLatin1(name), false, ownRecording(recording), std::move(mode), QString::fromLatin1(status), 1,
        true, std::nullopt, age, std::move(text), std::move(processed)};
}
} // namespace

QList<TranscriptSample> transcriptSamples()
{
    const QString documentWriting = QStringLiteral("Document Writing");
    const QString lorem = loremText.toString();
    // Equal to the third meeting version except for its name and processed text, so it is a second
    // active version 3 under the same parent.
    TranscriptSample markdown = meetingVersion("mockMarkdownTranscription", "Document Writing", 3, true,
        QStringLiteral("mockCompletedTranscriptionV2"), 900, meetingText3);
    markdown.processedText = markdownDocument.toString();
    // Parents stand before their versions, and insertSamples() inserts in this order. Ages fall
    // from 3600 to 1800 to 900 seconds, so a later version is also the newer one.
    return {
        single("mockFailedTranscription", 25, std::nullopt, "failed", 60, QString(), QString()),
        single("mockProcessingTranscription", 25, std::nullopt, "processing", 150, QStringLiteral("Hello it's me"),
            QStringLiteral("On the other side")),
        single("mockLongTranscription", 45, std::nullopt, "completed", 120, longText(), std::nullopt),
        single("mockTranscriptionTwo", 420, documentWriting, "completed", 500000, lorem, std::nullopt),
        single("mockTranscriptionThree", 420, documentWriting, "completed", 350, lorem, std::nullopt),
        single("mockTranscriptionFour", 420, documentWriting, "completed", 12000000, lorem, std::nullopt),
        meetingVersion("mockCompletedTranscriptionV1", "Dictation", 1, false, std::nullopt, 3600, meetingText1),
        meetingVersion("mockCompletedTranscriptionV2", "Email", 2, false,
            QStringLiteral("mockCompletedTranscriptionV1"), 1800, meetingText2),
        meetingVersion("mockCompletedTranscriptionV3", "Document Writing", 3, true,
            QStringLiteral("mockCompletedTranscriptionV2"), 900, meetingText3),
        markdown,
    };
}

std::optional<TranscriptSample> transcriptSample(QStringView name)
{
    for (const TranscriptSample& sample : transcriptSamples()) {
        if (sample.name == name)
            return sample;
    }
    return std::nullopt;
}

// Each name must also be in the sample table, otherwise mockTranscriptions() would hold a null
// entry.
QList<QString> mockTranscriptionNames()
{
    return {
        QStringLiteral("mockFailedTranscription"),
        QStringLiteral("mockTranscriptionTwo"),
        QStringLiteral("mockLongTranscription"),
        QStringLiteral("mockTranscriptionFour"),
        QStringLiteral("mockTranscriptionThree"),
        QStringLiteral("mockCompletedTranscriptionV1"),
        QStringLiteral("mockProcessingTranscription"),
        QStringLiteral("mockCompletedTranscriptionV2"),
        QStringLiteral("mockCompletedTranscriptionV3"),
    };
}

} // namespace orvix::PreviewSamples
