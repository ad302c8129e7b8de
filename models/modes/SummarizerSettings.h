#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

#include <QString>

namespace orvix {

// What a summary of one length must be: the instructions the summary prompt
// states and the accepted size.
struct SummarizerLengthSpec {
    QString guidance;
    QString formatting;
    int targetCharacters = 0;
    int minCharacters = 0;
    int maxCharacters = 0;
    bool useHeadings = false;

    bool operator==(const SummarizerLengthSpec&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("guidance", &SummarizerLengthSpec::guidance),
            field("formatting", &SummarizerLengthSpec::formatting),
            field("targetCharacters", &SummarizerLengthSpec::targetCharacters),
            field("minCharacters", &SummarizerLengthSpec::minCharacters),
            field("maxCharacters", &SummarizerLengthSpec::maxCharacters),
            field("useHeadings", &SummarizerLengthSpec::useHeadings)};
    }
    friend size_t qHash(const SummarizerLengthSpec& value, size_t seed = 0) { return qHashRecord(value, seed); }
};

class SummarizerSummaryLength {
public:
    enum Value { short_, medium, long_, xxl };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
        QStringView guidance;
        QStringView formatting;
        int targetCharacters;
        int minCharacters;
        int maxCharacters;
        bool useHeadings;
    };
    static constexpr Row table[] = {
        {short_, u"short", u"Short",
            u"Write a tight summary that delivers the primary claim plus one high-signal supporting detail.",
            u"Use 1-2 short paragraphs (a single paragraph is fine). Aim for 2-5 sentences total.", 900, 600, 1200,
            false},
        {medium, u"medium", u"Medium",
            u"Write a clear summary that covers the core claim plus the most important supporting evidence or data "
            u"points.",
            u"Use 1-3 short paragraphs (2 is typical, but a single paragraph is okay if the content is simple). Aim "
            u"for 2-3 "
            u"sentences per paragraph.",
            1800, 1200, 2500, false},
        {long_, u"long", u"Long",
            u"Write a detailed summary that prioritizes the most important points first, followed by key supporting "
            u"facts "
            u"or events, then secondary details or conclusions stated in the source.",
            u"Paragraphs are optional; use up to 3 short paragraphs. Aim for 2-4 sentences per paragraph when you "
            u"split "
            u"into paragraphs.",
            4200, 2500, 6000, false},
        {xxl, u"xxl", u"XXL",
            u"Write a comprehensive summary that covers background, main points, evidence, and stated outcomes in the "
            u"source text; avoid adding implications or recommendations unless explicitly stated.",
            u"Use 3-7 short paragraphs. Aim for 2-4 sentences per paragraph.", 17000, 14000, 22000, true},
    };
    ORVIX_RAW_ENUM(SummarizerSummaryLength)

    QString id() const { return rawValue(); }
    QString displayName() const { return row().displayName.toString(); }
    SummarizerLengthSpec spec() const
    {
        const Row& r = row();
        return {r.guidance.toString(), r.formatting.toString(), r.targetCharacters, r.minCharacters, r.maxCharacters,
            r.useHeadings};
    }
};

// Where the summary panel is placed on the screen.
class SummarizerWindowPosition {
public:
    enum Value { left, center, right };
    struct Row {
        Value value;
        QStringView rawValue;
        QStringView displayName;
    };
    static constexpr Row table[] = {
        {left, u"left", u"Left"},
        {center, u"center", u"Center"},
        {right, u"right", u"Right"},
    };
    ORVIX_RAW_ENUM(SummarizerWindowPosition)

    QString id() const { return rawValue(); }
    QString displayName() const { return row().displayName.toString(); }
};

} // namespace orvix
