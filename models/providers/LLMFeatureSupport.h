/*
 * Records a supported, unsupported or unknown status for each of ten language-model features and
 * answers queries by key. A lookup uses the key's enumerator as an index into a table of member
 * pointers, reads that field's status and, for a yes-or-no answer, takes the flag from the
 * status's table row. The same fields also serve JSON coding, equality and hashing, so the
 * enumerators, fields, pointer table and coding list must change together.
 */
#pragma once

#include "Coding.h"
#include "RawEnum.h"
#include "RecordHash.h"

// What a language model can do, feature by feature. "unknown" is an answer of
// its own, but wherever a yes-or-no answer is needed it counts as no.

namespace orvix {

class LLMFeatureKey {
public:
    // The enumerators count from 0 and serve as array positions, so a reordering or insertion here
    // must be mirrored in the members array.
    enum Value {
        streaming,
        functions,
        vision,
        systemPrompts,
        fineTuning,
        json,
        structuredOutputs,
        markdown,
        longContext,
        multimodal,
    };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    static constexpr Row table[] = {
        {streaming, u"streaming"},
        {functions, u"functions"},
        {vision, u"vision"},
        {systemPrompts, u"systemPrompts"},
        {fineTuning, u"fineTuning"},
        {json, u"json"},
        {structuredOutputs, u"structuredOutputs"},
        {markdown, u"markdown"},
        {longContext, u"longContext"},
        {multimodal, u"multimodal"},
    };
    ORVIX_RAW_ENUM(LLMFeatureKey)
};

class LLMFeatureSupportStatus {
public:
    enum Value { supported, unsupported, unknown };
    struct Row {
        Value value;
        QStringView rawValue;
        // Keeps the yes-or-no reading beside each status, so a new status has to state its own.
        bool isSupported;
    };
    static constexpr Row table[] = {
        {supported, u"supported", true},
        {unsupported, u"unsupported", false},
        {unknown, u"unknown", false},
    };
    ORVIX_RAW_ENUM(LLMFeatureSupportStatus)

    bool isSupported() const { return row().isSupported; }
};

// One answer per feature. The JSON keys are the raw values of LLMFeatureKey and
// all ten are required.
struct LLMFeatureSupport {
    using Status = LLMFeatureSupportStatus;

    Status streaming;
    Status functions;
    Status vision;
    Status systemPrompts;
    Status fineTuning;
    Status json;
    Status structuredOutputs;
    Status markdown;
    Status longContext;
    Status multimodal;

    // For example, vision has the value 2, so members[2] picks the vision field. All entries share
    // one type, so a misordered array would still compile and return another feature's status.
    Status status(LLMFeatureKey key) const { return this->*members[key.value()]; }
    bool supports(LLMFeatureKey key) const { return status(key).isSupported(); }

    // Every field set to the same answer.
    static LLMFeatureSupport all(Status status)
    {
        // Positional initialisation: ten values for ten fields, so the count must follow the
        // fields.
        return {status, status, status, status, status, status, status, status, status, status};
    }

    // Compares the statuses themselves, so unknown and unsupported differ here although supports()
    // gives false for both.
    bool operator==(const LLMFeatureSupport&) const = default;

    static constexpr auto codingFields()
    {
        return std::tuple{
            field("streaming", &LLMFeatureSupport::streaming),
            field("functions", &LLMFeatureSupport::functions),
            field("vision", &LLMFeatureSupport::vision),
            field("systemPrompts", &LLMFeatureSupport::systemPrompts),
            field("fineTuning", &LLMFeatureSupport::fineTuning),
            field("json", &LLMFeatureSupport::json),
            field("structuredOutputs", &LLMFeatureSupport::structuredOutputs),
            field("markdown", &LLMFeatureSupport::markdown),
            field("longContext", &LLMFeatureSupport::longContext),
            field("multimodal", &LLMFeatureSupport::multimodal),
        };
    }
    friend size_t qHash(const LLMFeatureSupport& value, size_t seed = 0) { return qHashRecord(value, seed); }

private:
    // Indexed by LLMFeatureKey::Value, which lists the features in field order.
    static constexpr Status LLMFeatureSupport::*members[] = {
        &LLMFeatureSupport::streaming,
        &LLMFeatureSupport::functions,
        &LLMFeatureSupport::vision,
        &LLMFeatureSupport::systemPrompts,
        &LLMFeatureSupport::fineTuning,
        &LLMFeatureSupport::json,
        &LLMFeatureSupport::structuredOutputs,
        &LLMFeatureSupport::markdown,
        &LLMFeatureSupport::longContext,
        &LLMFeatureSupport::multimodal,
    };
};

} // namespace orvix
