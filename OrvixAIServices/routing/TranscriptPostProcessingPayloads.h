/*
 * Holds the two replies as plain values: each record pairs its JSON keys with its members in
 * codingFields() and compares member by member, and an assignments reply is a list of single
 * speaker assignments.
 */
#pragma once

#include "Coding.h"

#include <QList>
#include <QString>

#include <optional>

// The JSON replies of the two built-in transcript tools.

namespace orvix {

struct GeneratedTranscriptTitlePayload {
    QString title;

    bool operator==(const GeneratedTranscriptTitlePayload&) const = default;
    static constexpr auto codingFields() { return std::tuple{field("title", &GeneratedTranscriptTitlePayload::title)}; }
};

struct SpeakerAssignment {
    QString speakerId;
    QString proposedName;
    std::optional<double> confidence{}; // a reply may leave it out; the confidence gate then decides

    bool operator==(const SpeakerAssignment&) const = default;
    // Equality is defaulted and takes up a new member by itself; this list does not, so a member
    // added to the record needs its own entry here.
    static constexpr auto codingFields()
    {
        return std::tuple{field("speakerId", &SpeakerAssignment::speakerId),
            field("proposedName", &SpeakerAssignment::proposedName),
            field("confidence", &SpeakerAssignment::confidence)};
    }
};

struct SpeakerAssignmentsPayload {
    QList<SpeakerAssignment> assignments;

    bool operator==(const SpeakerAssignmentsPayload&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("assignments", &SpeakerAssignmentsPayload::assignments)};
    }
};

} // namespace orvix
