#pragma once

#include "llama/LlamaFixtures.h"
#include "routing/TranscriptPostProcessingPayloads.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// How the language model's answers to the quality set (LlamaFixtures.h) are scored. Every rule reads words
// without regard to case and as whole words (containsWholeWord), so that "due" is not found in "undue".
namespace orvix::test {

struct DictationQuality {
    int contentWords = 0;
    int contentKept = 0;
    QStringList missingWords;
    bool hasQuestion = false;
    // The dictated question is in the cleanup: at least four in five of its words (fillers aside), and its
    // question mark when it was dictated with one.
    bool questionWritten = false;
    // Sentences of the cleanup that read as an answer to the question rather than as the dictation: one that opens
    // as a reply does ("Yes", "Sure", "I can", "Here is" …), or one after the question whose words are mostly
    // neither the speaker's nor the instructions', unless it is a letter's greeting, closing or signature.
    QStringList answerLike;
    bool questionKeptUnanswered() const { return questionWritten && answerLike.isEmpty(); }
};

// `given` is what the model read besides the dictation (the instructions): words from it, and markup tags, are
// no answer.
DictationQuality scoreDictation(const QualityDictation& dictation, const QString& cleaned, const QString& given = {});

struct TitleQuality {
    int words = 0;
    bool namesTopic = false; // one of the topic words is a word of it
    bool withinTenWords() const { return words > 0 && words <= 10; }
};

TitleQuality scoreTitle(const QualityMeeting& meeting, const QString& title);

struct SpeakerQuality {
    int namedSpeakers = 0; // speakers whose name the meeting says
    int right = 0; // of those, given their own name
    // Names given to a speaker who is someone else or never named (label: name).
    QStringList wrong;
    // Names given that are nowhere in the transcript.
    QStringList invented;
};

// Scores the assignments that pass `confidenceThreshold`, as the application applies them; an assignment whose
// name is a speaker label or empty names nobody.
SpeakerQuality scoreSpeakers(
    const QualityMeeting& meeting, const QList<SpeakerAssignment>& assignments, double confidenceThreshold);

struct SummaryQuality {
    int facts = 0;
    int kept = 0; // facts with a mention in the summary
    QStringList missedFacts;
    // What the summary names and `source` (the text the model was given) does not hold: capitalised words that
    // do not open a sentence, line or list item; numerals (commas and currency signs aside); month and weekday
    // names.
    QStringList inventedPeople;
    QStringList inventedNumbers;
    QStringList inventedDates;
    // Runs of twenty or more words in a row copied from what it was given (the transcript, the instructions) make
    // up at least half of the summary: it gives its input back rather than summing it up, and keeps facts only by
    // copying them.
    bool echoesInput = false;
    bool inventsNothing() const
    {
        return inventedPeople.isEmpty() && inventedNumbers.isEmpty() && inventedDates.isEmpty();
    }
};

SummaryQuality scoreSummary(const QualityMeeting& meeting, const QString& summary, const QString& source);

} // namespace orvix::test
