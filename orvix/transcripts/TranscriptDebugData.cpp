/*
 * Turns a transcript into nested lists and maps of display text for a debug view. `sections` reads
 * the transcript from top to bottom and appends one section after another; the small helpers above
 * it build the maps, so the key names "kind", "label", "value", "rows", "title" and "items" are
 * set in one place. Nothing is written back to the transcript. Basic, text, processing,
 * diarization and word sections are made for every transcript, while those for recording, mode,
 * segments and speakers appear only when there is something to show.
 */
#include "transcripts/TranscriptDebugData.h"

#include "modes/TranscriptionMode.h"
#include "transcripts/AudioRecording.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"
#include "transcripts/TranscriptOverview.h"

#include <QLocale>
#include <QVariantMap>

namespace orvix {

namespace {

// The common shape of the "row", "text" and "more" items. A reader has to look at "kind" first,
// because a card has "rows" in place of "label" and "value".
QVariantMap debugDataItem(const QString& kind, const QString& label, const QString& value)
{
    return {{QStringLiteral("kind"), kind}, {QStringLiteral("label"), label}, {QStringLiteral("value"), value}};
}

QVariantMap debugDataRow(const QString& label, const QString& value)
{
    return debugDataItem(QStringLiteral("row"), label, value);
}

QVariantMap debugDataText(const QString& label, const QString& value)
{
    return debugDataItem(QStringLiteral("text"), label, value);
}

QVariantMap debugDataCard(const QVariantList& rows)
{
    return {{QStringLiteral("kind"), QStringLiteral("card")}, {QStringLiteral("rows"), rows}};
}

// `hidden` is the number left out, not the total, and `ending` brings its own leading space: 5 and
// " more words" give "... and 5 more words". The label stays empty.
QVariantMap debugDataMore(qsizetype hidden, const QString& ending)
{
    return debugDataItem(QStringLiteral("more"), {}, QStringLiteral("... and ") + QString::number(hidden) + ending);
}

QVariantMap debugDataSection(const QString& title, const QVariantList& items)
{
    return {{QStringLiteral("title"), title}, {QStringLiteral("items"), items}};
}

QString debugDataBool(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Upper case here, unlike the row ids of the segment list, which keep Qt's lower case; compare the
// two without regard to case.
QString debugDataUuid(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Takes a fraction, not a percentage: 0.875 becomes "87.5%". The doubled percent sign in the
// format prints one.
QString debugDataPercent(double fraction)
{
    return QString::asprintf("%.1f%%", fraction * 100);
}

} // namespace

QString TranscriptDebugData::plainDouble(double value)
{
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // Only a bare whole number gets ".0": 12 becomes "12.0", while 1.234 has its point already.
    // The letters catch "1e+20", "nan" and "inf", which would no longer read as numbers with ".0"
    // behind them.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))
        && !text.contains(QLatin1Char('i')))
        text += QStringLiteral(".0");
    return text;
}

QVariantList TranscriptDebugData::sections(const Transcript& transcript)
{
    QVariantList sections;
    // Both may be null. They are fetched once and tested again further down, so the extra rows in
    // the basic section and the sections of their own appear or stay away together.
    const std::shared_ptr<AudioRecording> recording = transcript.audioRecording();
    const std::shared_ptr<TranscriptionMode> mode = transcript.transcriptionMode();

    // The creation time is shown in the system's local zone and the default locale's short format,
    // not through the date texts that lists and exports use.
    QVariantList basic{debugDataRow(QStringLiteral("ID"), debugDataUuid(transcript.id())),
        debugDataRow(QStringLiteral("Created At"),
            QLocale().toString(transcript.createdAt().toLocalTime(), QLocale::ShortFormat)),
        debugDataRow(QStringLiteral("Version"), QString::number(transcript.version())),
        debugDataRow(QStringLiteral("Is Active"), debugDataBool(transcript.isActive())),
        debugDataRow(QStringLiteral("Status"), transcript.status().rawValue())};
    if (recording)
        basic << debugDataRow(QStringLiteral("Audio Recording ID"), debugDataUuid(recording->id()));
    if (mode)
        basic << debugDataRow(QStringLiteral("Mode Name"), mode->name());
    sections << debugDataSection(QStringLiteral("Basic Information"), basic);

    // A missing processed text reads "nil", while one that is present but empty shows as an empty
    // value, so the two can be told apart. The error message below follows the same rule.
    sections << debugDataSection(QStringLiteral("Text Content"),
        {debugDataText(QStringLiteral("Original Text"), transcript.text()),
            debugDataText(QStringLiteral("Processed Text"), transcript.processedText().value_or(QStringLiteral("nil"))),
            debugDataText(QStringLiteral("Final Text"), transcript.finalText()),
            debugDataRow(QStringLiteral("Word Count"), QString::number(transcript.wordCount()))});

    // Two rows carry the label "Transcription Duration": the first prints `transcriptionDuration`
    // as a plain number, the second formats `sttDurationMs`. Labels are therefore not unique
    // within a section and cannot serve as keys.
    sections << debugDataSection(QStringLiteral("Processing Information"),
        {debugDataRow(QStringLiteral("Transcription Duration"), plainDouble(transcript.transcriptionDuration())),
            debugDataRow(QStringLiteral("Transcription Duration"),
                TranscriptOverview::formatMilliseconds(transcript.sttDurationMs())),
            debugDataRow(
                QStringLiteral("LLM Duration"), TranscriptOverview::formatMilliseconds(transcript.llmDurationMs())),
            debugDataRow(QStringLiteral("Formatted Duration"), transcript.formattedTranscriptionDuration()),
            debugDataText(QStringLiteral("Error Message"), transcript.errorMessage().value_or(QStringLiteral("nil")))});

    sections << debugDataSection(QStringLiteral("Diarization Settings"),
        {debugDataRow(QStringLiteral("Enable Diarization"), debugDataBool(transcript.enableDiarization())),
            debugDataRow(QStringLiteral("Has Diarization Data"), debugDataBool(transcript.hasDiarizationData())),
            debugDataRow(QStringLiteral("Has Speaker ID"), debugDataBool(transcript.hasSpeakerIdentification())),
            debugDataRow(QStringLiteral("Speaker Count"), QString::number(transcript.speakerCount()))});

    const Transcript::Words words = transcript.words();
    // `words` can be null as well as empty, and both lead to the one-row section that says so.
    // This section is never left out, unlike the one for speaker segments.
    if (words && !words->isEmpty()) {
        QVariantList items;
        // `shownWords` is an int and the size a qsizetype, so `std::min` needs its type spelled
        // out.
        for (qsizetype i = 0; i < std::min<qsizetype>(shownWords, words->size()); ++i) {
            const TranscriptionWord& word = words->at(i);
            QVariantList rows{debugDataRow(QStringLiteral("Word"), word.text),
                debugDataRow(QStringLiteral("Time"), QString::asprintf("%.2fs - %.2fs", word.startTime, word.endTime))};
            // Confidence and speaker are optional for each word, so cards in one section may have
            // two, three or four rows.
            if (word.confidence)
                rows << debugDataRow(QStringLiteral("Confidence"), debugDataPercent(*word.confidence));
            if (word.speakerId)
                rows << debugDataRow(QStringLiteral("Speaker ID"), *word.speakerId);
            items << debugDataCard(rows);
        }
        // With 25 words there are 20 cards and a line for the other 5; with exactly 20 there is no
        // line.
        if (words->size() > shownWords)
            items << debugDataMore(words->size() - shownWords, QStringLiteral(" more words"));
        // The title counts all the words, not just the cards below it.
        sections << debugDataSection(QStringLiteral("Words Data (%1 words)").arg(words->size()), items);
    } else {
        sections << debugDataSection(QStringLiteral("Words Data"),
            {debugDataRow(QStringLiteral("Status"), QStringLiteral("No word-level data available"))});
    }

    if (recording)
        sections << debugDataSection(QStringLiteral("Audio Recording"),
            {debugDataRow(QStringLiteral("Recording ID"), debugDataUuid(recording->id())),
                debugDataRow(QStringLiteral("Duration"), plainDouble(recording->duration())),
                debugDataRow(QStringLiteral("Formatted Duration"), recording->formattedDuration()),
                debugDataRow(QStringLiteral("File Path"), recording->filePath()),
                debugDataRow(
                    QStringLiteral("Has Waveform Data"), debugDataBool(!recording->waveformSamples().isEmpty()))});

    if (mode)
        sections << debugDataSection(QStringLiteral("Transcription Mode"),
            {debugDataRow(QStringLiteral("Mode ID"), debugDataUuid(mode->id())),
                debugDataRow(QStringLiteral("Name"), mode->name()),
                debugDataRow(QStringLiteral("Icon"), mode->icon().value_or(QStringLiteral("nil")))});

    // Taken in the order `speakerSegments` returns them, not from `sortedSpeakerSegments`, so the
    // ten cards are the first ten of that list and need not be the earliest in time.
    const QList<std::shared_ptr<SpeakerSegment>> segments = transcript.speakerSegments();
    if (!segments.isEmpty()) {
        QVariantList items;
        for (qsizetype i = 0; i < std::min<qsizetype>(shownSegments, segments.size()); ++i) {
            const SpeakerSegment& segment = *segments.at(i);
            // Times go through `plainDouble`, so 12 and 14.5 read "12.0s - 14.5s". The text is cut
            // by `truncatedText(100)`, which keeps a long segment from filling the sheet.
            items << debugDataCard({debugDataRow(QStringLiteral("Speaker"), segment.speakerName()),
                debugDataRow(QStringLiteral("Text"), segment.truncatedText(100)),
                debugDataRow(QStringLiteral("Time"),
                    plainDouble(segment.startTime()) + QStringLiteral("s - ") + plainDouble(segment.endTime())
                        + QLatin1Char('s')),
                debugDataRow(QStringLiteral("Words"), QString::number(segment.wordCount())),
                debugDataRow(QStringLiteral("Confidence"), debugDataPercent(segment.avgConfidence()))});
        }
        if (segments.size() > shownSegments)
            items << debugDataMore(segments.size() - shownSegments, QStringLiteral(" more segments"));
        sections << debugDataSection(QStringLiteral("Speaker Segments (%1)").arg(segments.size()), items);
    }

    // The first row can be a fixed "true" because the whole section depends on this test. Unlike
    // words and segments, the speaker cards have no upper limit.
    if (transcript.hasSpeakerIdentification()) {
        QVariantList items{debugDataRow(QStringLiteral("Has Speaker Identification"), debugDataBool(true)),
            debugDataRow(
                QStringLiteral("Unique Speaker IDs"), transcript.uniqueSpeakerIds().join(QStringLiteral(", ")))};
        for (const std::shared_ptr<Speaker>& speaker : transcript.speakers())
            items << debugDataCard({debugDataRow(QStringLiteral("Speaker ") + QString::number(speaker->speakerId()),
                                        speaker->displayName()),
                debugDataRow(QStringLiteral("Color"), speaker->colorHex()),
                debugDataRow(QStringLiteral("Word Count"), QString::number(speaker->totalWordCount())),
                debugDataRow(QStringLiteral("Speaking Time"), speaker->formattedSpeakingTime()),
                debugDataRow(QStringLiteral("Is Primary"), debugDataBool(speaker->isPrimary()))});
        sections << debugDataSection(QStringLiteral("Speaker Information"), items);
    }
    return sections;
}

} // namespace orvix
