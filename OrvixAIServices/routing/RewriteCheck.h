#pragma once

#include <QString>
#include <QStringList>

// Judges a language model's rewrite against the words it was given, before the rewrite is pasted or kept: a
// rewrite must be those words made better, never an answer to them, a reply to the user, a copy of the
// instructions or of the text around the cursor, or markup nobody wrote. Pure text work, no model: it compares
// words folded for case and accents (with a light tolerance for inflection) in English, French, Spanish,
// German, Italian and Portuguese.

namespace orvix {

class RewriteCheck {
public:
    enum class Reason {
        accepted,
        // Nothing but white space and punctuation came back.
        empty,
        // Too few of the source's content words are in the rewrite (figure: the share kept, 0…1).
        contentDropped,
        // The source asks or orders something and the rewrite answers or does it (figure: the content words
        // the rewrite adds).
        answersSource,
        // The rewrite adds many content words the source does not hold (figure: the content words added).
        inventsContent,
        // The rewrite talks to the user as an assistant would (figure: the phrase's words).
        chatbotReply,
        // A long run of the instructions' words that the source does not hold (figure: the run's words).
        echoesInstructions,
        // A long run of the captured context's words that the source does not hold (figure: the run's words).
        echoesContext,
        // Tags or code fences the source does not hold (figure: how many).
        addsMarkup,
        // The rewrite loops: a run of `loopWords` words comes three times or more, more often than in the source
        // (figure: how many times).
        repeatsItself,
    };

    // Which tests apply. Every test suits a rewrite meant to keep the speaker's words; instructions that may
    // legitimately change them (translate, summarise, answer) keep only the tests that no such transformation
    // passes: chatbot replies, echoes, markup and loops.
    struct Checks {
        bool contentKept = true;
        bool answers = true;
        bool invention = true;
        bool chatbot = true;
        bool echoes = true;
        bool markup = true;
        bool loops = true;

        static Checks all() { return {}; }
        static Checks forTransformingInstructions() { return {false, false, false, true, true, true, true}; }
    };

    struct Input {
        // The words the model was asked to rewrite (after the user's replacements).
        QString source;
        QString rewrite;
        // The instructions the model was given; empty when there were none.
        QString instructions;
        // The text captured around the cursor that the model saw as reference; empty when there was none.
        QString context;
    };

    struct Verdict {
        Reason reason = Reason::accepted;
        double figure = 0;
        // What showed the fault, for the log: the words lost or added, the phrase, the echoed run, the tags.
        QString evidence;

        bool accepted() const { return reason == Reason::accepted; }
        // One plain sentence saying why the rewrite was set aside (empty when it was accepted).
        QString userText() const;
    };

    static Verdict judge(const Input& input, Checks checks = Checks::all());
    // The longest run of `text`'s words, at least `least` long, that is also a run of `reference`'s, as the echo tests
    // compare words (folded, split at apostrophes); none when there is no such run. For an answer that may quote a few
    // words of what it read but must not copy it out.
    static QStringList longestCopiedRun(const QString& text, const QString& reference, int least);

    // The least share of the source's content words a rewrite keeps; a rewrite loses at least two before it
    // fails, so that mending one misheard word of a short dictation ("teh meeting starts now") stands.
    static constexpr double minimumKeptShare = 0.75;
    static constexpr int minimumLostWords = 2;
    // An echo is at least this many consecutive words of the instructions, or of the context, that the source
    // does not hold.
    static constexpr int instructionsEchoWords = 6;
    static constexpr int contextEchoWords = 8;
    // A loop is a run of this many words that comes three times or more, more often than in the source: a small
    // model wrote a dictation out three times, or went round a few of its words ("for Nora's birthday card").
    static constexpr int loopWords = 4;
};

// The reason's name for logs ("contentDropped").
QString description(RewriteCheck::Reason reason);

} // namespace orvix
