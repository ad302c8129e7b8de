/*
 * Checks the data behind a transcript's overview panel: duration texts, readable model names,
 * speaking time per speaker, and the rows and boxes that appear. Transcripts are put together in
 * memory, and the results are read from plain values or from the nested maps that
 * TranscriptOverview::sections returns. Many cases turn on the difference between a value that was
 * never set and one set to zero or to an empty text. The model list is passed in as an argument,
 * and an empty one leaves names to be formed from the id.
 */
#include "transcripts/TranscriptOverview.h"

#include "modes/TranscriptionMode.h"
#include "providers/AIModel.h"
#include "providers/LLMModel.h"
#include "providers/TranscriptionModel.h"
#include "transcripts/Speaker.h"
#include "transcripts/SpeakerSegment.h"
#include "transcripts/Transcript.h"

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// A transcript in no store, with segments of the given speakers (nullptr: none) and times.
struct InspectorTranscript {
    std::shared_ptr<Transcript> transcript = std::make_shared<Transcript>();

    // Works on a copy of the list and sets it back, so the transcript sees the new speaker only
    // after setSpeakers.
    std::shared_ptr<Speaker> speaker(qint64 number, const QString& name)
    {
        auto s = Speaker::make(number, name);
        auto list = transcript->speakers();
        list << s;
        transcript->setSpeakers(list);
        return s;
    }
    // The segment's index is the list size before it is added, so segments count up from 0 in call
    // order. A null speaker makes an unattributed segment.
    void segment(const std::shared_ptr<Speaker>& speaker, double start, double end)
    {
        auto list = transcript->speakerSegments();
        auto s = SpeakerSegment::make(QStringLiteral("words"), start, end, 1, 0.9, list.size());
        s->setSpeaker(speaker);
        list << s;
        transcript->setSpeakerSegments(list);
    }
    // Folds name, time and share into one line per speaker, in the order returned. Shares are
    // rounded here for comparison, so 33.3 reads 33% and 16.7 reads 17%.
    QStringList statTexts() const
    {
        QStringList texts;
        for (const auto& stat : TranscriptOverview::speakerTimingStats(*transcript))
            texts << stat.name + QLatin1Char(' ') + TranscriptOverview::formatSpeakingTime(stat.duration)
                    + QLatin1Char(' ') + QString::number(qRound(stat.percentage)) + QLatin1Char('%');
        return texts;
    }
};

// Finds a row by its exact label. "<absent>" sets a row that isn't there apart from one with an
// empty value.
QString inspectorDetail(const QVariantMap& sections, const QString& label)
{
    for (const QVariant& row : sections.value(QStringLiteral("details")).toList()) {
        if (row.toMap().value(QStringLiteral("label")) == label)
            return row.toMap().value(QStringLiteral("value")).toString();
    }
    return QStringLiteral("<absent>");
}

} // namespace

TEST(TranscriptOverviewTest, MillisecondsReadAsMillisecondsThenSeconds)
{
    // The switch lies between 999 and 1000. Above it the text stays in seconds with two decimals,
    // even past a minute: 61234 reads 61.23 s. Negative input reads as zero.
    const QList<std::pair<qint64, QString>> cases{{-5, "0 ms"}, {0, "0 ms"}, {1, "1 ms"}, {250, "250 ms"},
        {999, "999 ms"}, {1000, "1.00 s"}, {1500, "1.50 s"}, {61234, "61.23 s"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(TranscriptOverview::formatMilliseconds(ms), text) << ms;
}

TEST(TranscriptOverviewTest, ModelNamesComeFromTheListByIdShortIdOrProviderElseFromTheIdsWords)
{
    // Each entry serves a different way of matching: an id with a provider prefix, a bare id, and
    // an id with capitals. Display names differ from what the id's words would give where the
    // source of the name has to show.
    const QList<AIModel> models{
        AIModel(LLMModel{.id = "groq/llama-3.3-70b",
            .displayName = "Llama 3.3 70B (Groq)",
            .provider = AIProvider::groq,
            .accessType = ModelAccessType::direct}),
        AIModel(TranscriptionModel{.id = "nova-3",
            .displayName = "Nova 3",
            .provider = AIProvider::deepgram,
            .accessType = ModelAccessType::direct}),
        AIModel(LLMModel{.id = "My-Local",
            .displayName = "My local model",
            .provider = AIProvider::openaiCompatible,
            .accessType = ModelAccessType::direct}),
    };
    struct Case {
        QString model;
        std::optional<QString> provider;
        QString name;
    };
    // Where no entry fits, the name is formed from the part after "/": separators mostly become
    // spaces, words such as GPT, OSS and API go to capitals, and version marks like v3 stay small.
    // "gpt-4o" keeps its hyphen, and "whisper-1" loses its number. Spaces around the id and its
    // letter case make no difference.
    const QList<Case> cases{
        {"  CEREBRAS/GPT-OSS-120B ", std::nullopt, "GPT OSS 120B"}, // the default, without the list
        {"openai/gpt-4o-mini-transcribe", "openai", "GPT-4o Mini Transcribe"},
        {"llama-3.3-70b", std::nullopt, "Llama 3.3 70B (Groq)"}, // by the part after "/"
        {"llama-3.3-70b", "OpenAI", "Llama 3.3 70B"}, // the provider narrows the list: no match, the words
        {"deepgram/nova-3", "deepgram", "Nova 3"},
        {"my-local", "openai-compatible", "My local model"}, // a custom model, case folded
        {"whisper-1", "openai", "Whisper"},
        {"elevenlabs/scribe_v2", "elevenlabs", "Scribe v2"},
        {"groq/whisper-large-v3-turbo", std::nullopt, "Whisper Large v3 Turbo"},
        {"meta/llama-3.1-70b", std::nullopt, "Llama 3.1 70B"},
        {"nova_2", std::nullopt, "Nova 2"},
        {"gpt-7m-api", std::nullopt, "GPT 7M API"},
        {"", std::nullopt, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TranscriptOverview::resolvedModelName(c.model, c.provider, models), c.name) << c.model.toStdString();
}

TEST(TranscriptOverviewTest, SpeakerTimesPoolTheUnknownAndOrderCloseTotalsByName)
{
    InspectorTranscript a;
    auto first = a.speaker(0, QStringLiteral("Alice"));
    auto second = a.speaker(1, QStringLiteral("Bob"));
    // Alice has 10 + 5 = 15 s, Bob 10 s, and the two segments without a speaker are pooled into 5
    // s. Of 30 s in all that makes 50, 33.3 and 16.7 percent.
    a.segment(first, 0, 10);
    a.segment(second, 10, 20);
    a.segment(first, 20, 25);
    a.segment(nullptr, 25, 27.5);
    a.segment(nullptr, 27.5, 30);
    // Counted as it stands, this segment would take a second off Bob's total and leave him 9 s.
    a.segment(second, 30, 29); // ends before it starts: left out
    EXPECT_EQ(a.statTexts(), (QStringList{"Alice 0:15 50%", "Bob 0:10 33%", "Unknown Speaker 0:05 17%"}));
    EXPECT_EQ(TranscriptOverview::speakerTimingStats(*a.transcript).last().id, QStringLiteral("unknown-speaker"));

    InspectorTranscript close;
    auto ten = close.speaker(9, QStringLiteral("Speaker 10"));
    auto two = close.speaker(1, QStringLiteral("speaker 2"));
    // 10.005 and 10 s differ by less than 0.01, so the names decide: 2 comes before 10 by number
    // and case is ignored. Plain text order would put "Speaker 10" first.
    close.segment(ten, 0, 10.005);
    close.segment(two, 20, 30);
    EXPECT_EQ(close.statTexts().first(), "speaker 2 0:10 50%") << "within 0.01 s names decide, numbers by value";
    // Adds 0.02 s for a total of 10.025. The gap is now 0.025, beyond the tolerance, so length
    // decides, though both still read 0:10 and 50%.
    close.segment(ten, 40, 40.02);
    EXPECT_EQ(close.statTexts().first(), "Speaker 10 0:10 50%") << "the longer first";

    InspectorTranscript none;
    // A segment that starts and ends at 5 has no length. With nothing to count, the list is empty
    // and the "speakers" key is missing, not present with an empty list.
    none.segment(none.speaker(0, QStringLiteral("A")), 5, 5);
    EXPECT_TRUE(TranscriptOverview::speakerTimingStats(*none.transcript).isEmpty());
    EXPECT_FALSE(TranscriptOverview::sections(*none.transcript, {}).contains(QStringLiteral("speakers")));

    EXPECT_EQ(TranscriptOverview::formatSpeakingTime(65), "1:05");
    // 3723 s is 3600 + 120 + 3. The hour appears only when there is one, and minutes are then
    // padded to two digits.
    EXPECT_EQ(TranscriptOverview::formatSpeakingTime(3723), "1:02:03");
    EXPECT_EQ(TranscriptOverview::formatSpeakingTime(-3), "0:00");
}

TEST(TranscriptOverviewTest, DetailsShowOnlyWhatTheTranscriptHolds)
{
    auto t = std::make_shared<Transcript>();
    // The capitals are deliberate input: the model name is still resolved, but the provider key,
    // used for the icon, is left out until the id is written "openai".
    t->setSttProviderId(QStringLiteral("OpenAI"));
    t->setSttModelId(QStringLiteral("whisper-1"));
    t->setLanguage(QStringLiteral("en"));
    // Turning speaker separation on doesn't bring up the requested count; that row waits for a
    // number to be set.
    t->setEnableDiarization(true);
    QVariantMap shown = TranscriptOverview::sections(*t, {});
    EXPECT_EQ(inspectorDetail(shown, "Voice Model"), "Whisper");
    EXPECT_FALSE(shown.value("details").toList().at(0).toMap().contains("provider"))
        << "an icon needs the provider's exact id";
    EXPECT_EQ(inspectorDetail(shown, "Language"), "EN");
    EXPECT_EQ(inspectorDetail(shown, "Transcription Time"), "<absent>");
    EXPECT_EQ(inspectorDetail(shown, "AI Model"), "<absent>");
    EXPECT_EQ(inspectorDetail(shown, "Speakers Requested"), "<absent>");
    EXPECT_FALSE(shown.contains("enhancement"));

    t->setSttProviderId(QStringLiteral("openai"));
    t->setTranscriptionDurationMs(999);
    t->setLlmModelId(QStringLiteral(""));
    t->setNumberOfSpeakers(3);
    shown = TranscriptOverview::sections(*t, {});
    EXPECT_EQ(shown.value("details").toList().at(0).toMap().value("provider"), "openai");
    EXPECT_EQ(inspectorDetail(shown, "Transcription Time"), "999 ms");
    EXPECT_EQ(inspectorDetail(shown, "AI Model"), "<absent>") << "an empty model id hides the AI rows";
    EXPECT_EQ(inspectorDetail(shown, "Speakers Requested"), "3");

    t->setLlmModelId(QStringLiteral("cerebras/gpt-oss-120b"));
    // Zero is a set value and gives a row reading "0 ms", whereas a duration never set gives no
    // row.
    t->setLlmDurationMs(0);
    auto mode = std::make_shared<TranscriptionMode>();
    mode->setName(QStringLiteral("Email"));
    t->setTranscriptionMode(mode);
    shown = TranscriptOverview::sections(*t, {});
    EXPECT_EQ(inspectorDetail(shown, "AI Model"), "GPT OSS 120B");
    EXPECT_EQ(inspectorDetail(shown, "Processing Time"), "0 ms");
    // Compares the whole map, so a prompt key, even an empty one, would fail here.
    EXPECT_EQ(shown.value("enhancement").toMap(), (QVariantMap{{"mode", "Email"}})) << "a mode alone, no prompt box";

    t->setPrompt(QStringLiteral(""));
    shown = TranscriptOverview::sections(*t, {});
    EXPECT_EQ(shown.value("enhancement").toMap().value("prompt"), QString("")) << "an empty prompt still shows";
}

// A transcript made on the device shows the icon of whoever made the model that ran, not that of the provider every
// on-device model is stored under.
TEST(TranscriptOverviewTest, AnOnDeviceVoiceModelShowsItsMakersIcon)
{
    // Each case is stored under the provider nvidia. The first three ids expect another icon,
    // taken from the model, while "parakeet-unknown" keeps the stored provider's.
    const struct {
        const char* model;
        const char* icon;
    } cases[] = {{"openai/whisper-tiny", "openai"}, {"cmusphinx/pocketsphinx-en-us", "orvix"},
        {"FluidInference/parakeet-tdt-0.6b-v3-coreml", "openai"}, {"parakeet-unknown", "nvidia"}};
    for (const auto& c : cases) {
        auto t = std::make_shared<Transcript>();
        t->setSttProviderId(QStringLiteral("nvidia"));
        t->setSttModelId(QString::fromUtf8(c.model));
        // The icon is read from the first detail row, so the voice model has to stay at the top of
        // the list.
        const QVariantMap shown = TranscriptOverview::sections(*t, {});
        EXPECT_EQ(shown.value("details").toList().at(0).toMap().value("provider").toString().toStdString(), c.icon)
            << c.model;
    }
}
