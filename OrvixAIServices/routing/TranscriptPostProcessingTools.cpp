#include "routing/TranscriptPostProcessingService.h"

#include "UnicodeText.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace orvix {

namespace {

const char* const generatedTitleSchema = R"({
  "type": "object",
  "additionalProperties": false,
  "properties": {
    "title": {
      "type": "string",
      "description": "A concise, specific transcript title in title case without quotation marks."
    }
  },
  "required": [
    "title"
  ]
})";

const char* const speakerAssignmentsSchemaJson = R"({
  "type": "object",
  "additionalProperties": false,
  "properties": {
    "assignments": {
      "type": "array",
      "items": {
        "type": "object",
        "additionalProperties": false,
        "properties": {
          "speakerId": {
            "type": "string"
          },
          "proposedName": {
            "type": "string"
          },
          "confidence": {
            "type": "number",
            "minimum": 0,
            "maximum": 1
          }
        },
        "required": [
          "speakerId",
          "proposedName",
          "confidence"
        ]
      }
    }
  },
  "required": [
    "assignments"
  ]
})";

constexpr int maximumTitleCharacters = 120;

// Models like to wrap JSON in a Markdown code fence; the match is exact, so "```JSON" stays.
QString withoutCodeFences(const QString& reply)
{
    QString text = unicode::trimmed(reply);
    text.remove(QStringLiteral("```json"));
    text.remove(QStringLiteral("```"));
    return unicode::trimmed(text);
}

bool passesConfidenceGate(const std::optional<double>& confidence, double threshold)
{
    if (!confidence)
        return threshold <= 0;
    return !std::isnan(*confidence) && *confidence >= threshold;
}

// What the speaker step read of the transcript: its text and its speakers' segments.
QString speakerEvidenceText(const Transcript& transcript)
{
    QStringList parts{transcript.text()};
    for (const auto& segment : transcript.speakerSegments())
        parts.append(segment->text());
    return parts.join(u'\n');
}

// Whether the text names `name`: one of the name's words of two letters or more stands in it as a word of its own,
// whatever its case. A name the transcript never says was not copied from it: a small model hands back the
// instructions' own example ("Alice") for a speaker nobody named.
bool mentionsName(const QString& text, const QString& name)
{
    static const QRegularExpression separators(
        QStringLiteral("[^\\p{L}\\p{M}\\p{N}'\u2019-]+"), QRegularExpression::UseUnicodePropertiesOption);
    for (const QString& word : name.split(separators, Qt::SkipEmptyParts)) {
        if (word.size() < 2)
            continue;
        const QRegularExpression whole(
            QStringLiteral("(?<![\\p{L}\\p{M}\\p{N}])%1(?![\\p{L}\\p{M}\\p{N}])").arg(QRegularExpression::escape(word)),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
        if (whole.match(text).hasMatch())
            return true;
    }
    return false;
}

// A speaker label or a role, which names no one: "Speaker 2", "speaker_1", "Me" (the microphone's speaker),
// "the chair".
bool isLabelOrRole(const QString& name)
{
    static const QRegularExpression label(
        QStringLiteral("^(?:speaker[ _]?\\d+|speaker_unknown|unknown(?: speaker)?|me|myself|you|"
                       "(?:the |madam |mister |mr\\.? |madame )?(?:chair|chairman|chairwoman|chairperson|host|"
                       "moderator|presenter|facilitator|interviewer|interviewee|caller|guest|participant|narrator))$"),
        QRegularExpression::CaseInsensitiveOption);
    return label.match(name).hasMatch();
}

} // namespace

OutputConstraint TranscriptPostProcessingService::titleOutputConstraint()
{
    return OutputConstraint::jsonSchema(
        {QStringLiteral("generated_transcript_title"), QString::fromUtf8(generatedTitleSchema), true});
}

OutputConstraint TranscriptPostProcessingService::speakerAssignmentsOutputConstraint()
{
    return OutputConstraint::jsonSchema(
        {QStringLiteral("speaker_assignments"), QString::fromUtf8(speakerAssignmentsSchemaJson), true});
}

std::optional<QString> TranscriptPostProcessingService::parseGeneratedTitleResponse(const QString& reply)
{
    try {
        const auto payload = decodeJson<GeneratedTranscriptTitlePayload>(withoutCodeFences(reply).toUtf8());
        return sanitizeGeneratedTitle(payload.title);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

QString TranscriptPostProcessingService::sanitizeGeneratedTitle(const QString& title)
{
    QString text = unicode::trimmed(title);
    text.remove(u'"');
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        text = unicode::trimmed(lines.first());
    const QStringList characters = unicode::graphemes(text);
    if (characters.size() <= maximumTitleCharacters)
        return text;
    return unicode::trimmed(characters.mid(0, maximumTitleCharacters).join(QString()));
}

std::optional<QList<SpeakerAssignment>> TranscriptPostProcessingService::parseSpeakerAssignments(const QString& reply)
{
    const QByteArray bytes = withoutCodeFences(reply).toUtf8();
    try {
        return decodeJson<SpeakerAssignmentsPayload>(bytes).assignments;
    } catch (const std::exception&) {
    }
    try {
        return decodeJson<QList<SpeakerAssignment>>(bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void TranscriptPostProcessingService::applySpeakerAssignmentsResponse(
    const QString& reply, Transcript& transcript, double confidenceThreshold)
{
    const auto assignments = parseSpeakerAssignments(reply);
    if (!assignments || assignments->isEmpty())
        return;
    const QString evidence = speakerEvidenceText(transcript);
    for (const SpeakerAssignment& assignment : *assignments) {
        if (!passesConfidenceGate(assignment.confidence, confidenceThreshold))
            continue;
        const QString name = unicode::trimmed(assignment.proposedName);
        if (name.isEmpty() || isLabelOrRole(name) || !mentionsName(evidence, name))
            continue;
        const QString key = assignment.speakerId.startsWith(QLatin1String("speaker_"))
            ? assignment.speakerId
            : QStringLiteral("speaker_") + assignment.speakerId;
        // Read afresh: an earlier assignment may have renamed a speaker, and that name must stay.
        std::shared_ptr<Speaker> speaker;
        for (const auto& candidate : transcript.speakers()) {
            if (QStringLiteral("speaker_") + QString::number(candidate->speakerId()) == key) {
                speaker = candidate;
                break;
            }
        }
        if (!speaker)
            continue;
        const QString defaultLabel = QStringLiteral("Speaker ") + QString::number(speaker->speakerId() + 1);
        const QString current = speaker->displayName();
        if (!current.isEmpty() && current != defaultLabel)
            continue;
        // Two voices are two people: a name another speaker carries is not given again.
        const auto speakers = transcript.speakers();
        if (std::any_of(speakers.begin(), speakers.end(), [&](const std::shared_ptr<Speaker>& other) {
                return other != speaker
                    && unicode::trimmed(other->displayName()).compare(name, Qt::CaseInsensitive) == 0;
            }))
            continue;
        transcript.updateSpeakerName(key, name);
    }
}

} // namespace orvix
