#pragma once

// The libraries the screens' benchmarks open: transcripts with meetings among them, a long meeting with speakers,
// many meeting types, a provider's long model list. One definition each, so the figures of different benchmarks
// are over the same data.

#include "meetings/MeetingTypeDefinition.h"
#include "search/TranscriptSearchDocument.h"
#include "store/ModelContext.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace orvix::benchmarks {

// The topic words of the library's texts, each in a tenth of them.
inline const QStringList& libraryTopicWords()
{
    static const QStringList words{QStringLiteral("budget"), QStringLiteral("roadmap"), QStringLiteral("hiring"),
        QStringLiteral("customer"), QStringLiteral("launch"), QStringLiteral("invoice"), QStringLiteral("design"),
        QStringLiteral("holiday"), QStringLiteral("garden"), QStringLiteral("recipe")};
    return words;
}

inline QString libraryTranscriptText(int i)
{
    const QStringList& words = libraryTopicWords();
    QString text = words[i % words.size()] + QLatin1Char(' ');
    for (int w = 0; w < 30; ++w)
        text += QStringLiteral("word%1 ").arg((i * 31 + w * 17) % 500);
    return text + QStringLiteral("note%1").arg(i);
}

// `count` transcripts ten minutes apart, three in each ten a meeting with two speakers, inserted in `context` and
// saved; the search index's documents for them.
inline QList<TranscriptSearchDocument> meetingsLibrary(store::ModelContext& context, int count)
{
    QList<TranscriptSearchDocument> documents;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < count; ++i) {
        auto transcript = std::make_shared<Transcript>();
        const QString text = libraryTranscriptText(i);
        transcript->setText(text);
        transcript->setStatus(TranscriptionStatus::completed);
        transcript->setCreatedAt(now.addSecs(-600LL * i));
        transcript->setMediaDurationSeconds(1800);
        context.insert(transcript);
        if (i % 10 < 3) {
            for (int s = 1; s <= 2; ++s) {
                auto speaker = std::make_shared<Speaker>();
                speaker->setSpeakerId(s);
                speaker->setDisplayName(QStringLiteral("Speaker %1").arg(s));
                speaker->setTranscript(transcript);
                auto segment = std::make_shared<SpeakerSegment>();
                segment->setText(text);
                segment->setOrderIndex(s);
                segment->setSpeaker(speaker);
                segment->setTranscript(transcript);
            }
        }
        documents.append({transcript->id(), QString(), std::nullopt, QString(), transcript->createdAt(), text, {}});
    }
    context.save();
    return documents;
}

inline constexpr int longMeetingSegmentCount = 5000;
inline constexpr int longMeetingSpeakerCount = 8;

// A three-hour meeting, inserted in `context` and saved: 5,000 segments of 2.16 s, 8 speakers taking turns of three.
inline std::shared_ptr<Transcript> longMeeting(store::ModelContext& context)
{
    auto meeting = std::make_shared<Transcript>();
    meeting->setText(QStringLiteral("A three-hour meeting"));
    meeting->setStatus(TranscriptionStatus::completed);
    meeting->setEnableDiarization(true);
    context.insert(meeting);
    QList<std::shared_ptr<Speaker>> speakers;
    for (int i = 0; i < longMeetingSpeakerCount; ++i)
        speakers << Speaker::make(i);
    meeting->setSpeakers(speakers);
    QList<std::shared_ptr<SpeakerSegment>> segments;
    for (int i = 0; i < longMeetingSegmentCount; ++i) {
        auto s = SpeakerSegment::make(
            QStringLiteral("Segment %1 says a sentence of about a dozen words in a meeting.").arg(i), 2.16 * i,
            2.16 * i + 2.0, 12, 0.9, i);
        s->setSpeaker(speakers.at((i / 3) % longMeetingSpeakerCount));
        segments << s;
    }
    meeting->setSpeakerSegments(segments);
    for (const auto& s : speakers)
        s->updateStatistics();
    context.save();
    return meeting;
}

// The default meeting types and planning meetings after them, 100 in all.
inline QList<MeetingTypeDefinition> hundredMeetingTypes()
{
    QList<MeetingTypeDefinition> types = MeetingTypePalette::defaultMeetingTypes();
    for (int i = types.size(); i < 100; ++i) {
        MeetingTypeDefinition type = MeetingTypePalette::planningMeetingType();
        type.id = QStringLiteral("type-%1").arg(i);
        type.name = QStringLiteral("Meeting type %1").arg(i, 3, 10, QLatin1Char('0'));
        types.append(type);
    }
    return types;
}

// An OpenAI-shaped model list of `count` models, as a loopback server answers it.
inline QByteArray providerModelList(int count)
{
    QByteArray body = R"({"object":"list","data":[)";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            body += ',';
        body += QStringLiteral(R"({"id":"gpt-4.1-bench-%1","object":"model","created":1,"owned_by":"openai"})")
                    .arg(i)
                    .toUtf8();
    }
    return body + "]}";
}

} // namespace orvix::benchmarks
