#pragma once

#include "backend/GithubComAudioTranscriptionBackendInternalModelsWord.h"
#include "transcripts/DiarizationResult.h"

#include <QList>

#include <variant>

namespace orvix {

// The backend's word in the diarization shape: text, punctuated form, times
// and confidence carried over; the speaker label becomes a number when it is one.
UnifiedWord unifiedWord(const GithubComAudioTranscriptionBackendInternalModelsWord& word);

// Where the words or segments to diarize come from.
class DiarizationSource {
public:
    enum class Kind { serverWords, directWords, directSegments, unifiedWords };

    static DiarizationSource serverWords(QList<GithubComAudioTranscriptionBackendInternalModelsWord> words)
    {
        return DiarizationSource(Value(std::in_place_index<0>, std::move(words)));
    }
    static DiarizationSource directWords(QList<TranscriptionWord> words)
    {
        return DiarizationSource(Value(std::in_place_index<1>, std::move(words)));
    }
    static DiarizationSource directSegments(QList<DiarizationInputSegment> segments)
    {
        return DiarizationSource(Value(std::in_place_index<2>, std::move(segments)));
    }
    static DiarizationSource unifiedWords(QList<UnifiedWord> words)
    {
        return DiarizationSource(Value(std::in_place_index<3>, std::move(words)));
    }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    // The case's list, or nullptr for another case.
    const QList<GithubComAudioTranscriptionBackendInternalModelsWord>* serverWordsValue() const
    {
        return std::get_if<0>(&m_value);
    }
    const QList<TranscriptionWord>* directWordsValue() const { return std::get_if<1>(&m_value); }
    const QList<DiarizationInputSegment>* directSegmentsValue() const { return std::get_if<2>(&m_value); }
    const QList<UnifiedWord>* unifiedWordsValue() const { return std::get_if<3>(&m_value); }

    bool operator==(const DiarizationSource&) const = default;

private:
    using Value = std::variant<QList<GithubComAudioTranscriptionBackendInternalModelsWord>, QList<TranscriptionWord>,
        QList<DiarizationInputSegment>, QList<UnifiedWord>>;
    explicit DiarizationSource(Value value) : m_value(std::move(value)) { }
    Value m_value;
};

} // namespace orvix
