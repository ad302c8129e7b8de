#pragma once

// Our runtime's outputs against the publisher's reference for one prompt (LlamaFixtures.h): the greedy reply, and
// the argmax after every position of the reference's own sequence. Shared by the hub tests (135M) and the
// benchmark's --check-reference mode (360M and larger, too big for CI).

#include "llama/LlamaFixtures.h"
#include "llama/LlamaGeneration.h"

#include <algorithm>

namespace orvix::test {

// The reference's reply without the end of its turn, which generation gives as its stop.
inline QList<int> llamaReferenceReply(const LlamaReferencePrompt& prompt)
{
    return prompt.endedAtEnd ? prompt.generatedTokens.mid(0, prompt.generatedTokens.size() - 1)
                             : prompt.generatedTokens;
}

// The greedy reply to the reference's prompt, with as many tokens as the reference generated at most (its
// end of turn among them, so that a reply that ends there stops at its stop token).
inline LlamaGenerationResult llamaGreedyReply(const LlamaModel& model, const LlamaReferencePrompt& prompt)
{
    LlamaModel::State state;
    return llamaGenerate(model, state, prompt.promptTokens, {.maximumTokens = int(prompt.generatedTokens.size())});
}

// How many leading tokens two sequences share.
inline qsizetype llamaCommonPrefix(const QList<int>& a, const QList<int>& b)
{
    return std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first - a.begin();
}

struct LlamaTopOneAgreement {
    int agreeing = 0;
    int positions = 0;
    // The positions where ours differs, with the reference's lead of its top-1 there.
    QList<int> differing;
    QList<double> referenceMargins;

    double fraction() const { return positions ? double(agreeing) / positions : 0.0; }
    void add(const LlamaTopOneAgreement& other)
    {
        agreeing += other.agreeing;
        positions += other.positions;
        differing += other.differing;
        referenceMargins += other.referenceMargins;
    }
};

// Teacher-forced: the whole of promptTokens + generatedTokens in one pass, the argmax after each position against
// the reference's (the first of equal logits, as the reference's argmax takes).
inline LlamaTopOneAgreement llamaTeacherForcedAgreement(const LlamaModel& model, const LlamaReferencePrompt& prompt)
{
    const QList<int> sequence = prompt.sequence();
    LlamaModel::State state;
    const QList<float> logits = model.forward(state, sequence, true);
    const qsizetype vocabulary = model.config().vocabularySize;
    LlamaTopOneAgreement agreement;
    for (qsizetype position = 0; position < sequence.size(); ++position) {
        const float* row = logits.constData() + position * vocabulary;
        const int top = int(std::max_element(row, row + vocabulary) - row);
        ++agreement.positions;
        if (position < prompt.teacherForcedTop1.size() && top == prompt.teacherForcedTop1[position]) {
            ++agreement.agreeing;
        } else {
            agreement.differing.append(int(position));
            agreement.referenceMargins.append(prompt.teacherForcedMargins.value(position, -1));
        }
    }
    return agreement;
}

} // namespace orvix::test
