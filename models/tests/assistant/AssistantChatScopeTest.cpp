/*
 * Pins down how a chat scope (a workspace family plus an optional filter) is built, labelled,
 * compared and hashed, and how the session metadata around it goes to JSON and back. Scopes from
 * the factories are set against hand-built aggregates, then reused as expected values when
 * metadata is decoded. The decoder takes two shapes of scope object, one keyed by workspaceFamily
 * and an older one keyed by kind; the last two tests fix which shape wins and whose error
 * surfaces. The cases share one mode id, held both as a QUuid and as upper-case text.
 */
#include "assistant/AssistantChatScope.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace orvix;
using Family = AssistantChatWorkspaceFamily;
using Filter = AssistantChatScopeFilterKind;
using Metadata = AssistantChatSessionMetadata;

namespace {
// Parsed from lower-case text while kModeText is upper case, so comparing a scope's filterId with
// kModeText also checks the case in which the id is written.
const QUuid kMode = QUuid::fromString(QStringLiteral("6f1c2b9e-0a4d-4e7b-9c3a-2d5e8f1a7b40"));
const QString kModeText = QStringLiteral("6F1C2B9E-0A4D-4E7B-9C3A-2D5E8F1A7B40");

Metadata decode(const QByteArray& json)
{
    return decodeJson<Metadata>(json);
}
} // namespace

TEST(AssistantChatScope, FactoriesAndFilterIdentifiers)
{
    // The aggregate's order is family, filter kind, filter id, filter name; the factories without
    // a filter leave the last three unset.
    EXPECT_EQ(AssistantChatScope::allMeetings(), (AssistantChatScope{Family::meetings, {}, {}, {}}));
    EXPECT_EQ(AssistantChatScope::allTranscripts(), (AssistantChatScope{Family::transcripts, {}, {}, {}}));

    const auto standup = AssistantChatScope::meetingType("standup", QString("Standup"));
    EXPECT_EQ(
        standup, (AssistantChatScope{Family::meetings, Filter::meetingType, QString("standup"), QString("Standup")}));
    // Each accessor answers for its own kind of filter, so a meeting type scope yields an id from
    // one and nullopt from the other.
    EXPECT_EQ(standup.meetingTypeID(), "standup");
    EXPECT_EQ(standup.transcriptionModeID(), std::nullopt);

    const auto mode = AssistantChatScope::transcriptionMode(kMode, QString("Email"));
    // QUuid prints lower case with braces by default, so the factory has to convert the id before
    // storing it as text.
    EXPECT_EQ(mode.filterId, kModeText);
    EXPECT_EQ(mode.transcriptionModeID(), kMode);
    EXPECT_EQ(mode.meetingTypeID(), std::nullopt);

    // A filter kind of the other family, or an id that is no UUID, identifies nothing.
    const AssistantChatScope crossed{Family::meetings, Filter::transcriptionMode, kModeText, QString("Email")};
    EXPECT_EQ(crossed.meetingTypeID(), std::nullopt);
    EXPECT_EQ(crossed.transcriptionModeID(), std::nullopt);
    const AssistantChatScope notUuid{Family::transcripts, Filter::transcriptionMode, QString("email"), std::nullopt};
    EXPECT_EQ(notUuid.transcriptionModeID(), std::nullopt);
    // QUuid::fromString accepts braces, so parsing alone would let this id through; the accessor
    // must also insist on the plain form.
    const AssistantChatScope braced{
        Family::transcripts, Filter::transcriptionMode, "{" + kModeText + "}", std::nullopt};
    EXPECT_EQ(braced.transcriptionModeID(), std::nullopt);
}

TEST(AssistantChatScope, Labels)
{
    struct Case {
        AssistantChatScope scope;
        QString label, compact;
    };
    // Rows cover each branch for both families: no filter, a filter kind of the other family
    // (labelled as if unfiltered), a filter without a name, and one with a name. An empty name
    // still counts as a name, so it gives "Mode: " and an empty compact label, where a missing
    // name gives "Mode" for both.
    const QList<Case> cases = {
        {AssistantChatScope::allTranscripts(), "All Transcripts", "All"},
        {{Family::transcripts, Filter::meetingType, QString("general"), QString("General")}, "All Transcripts", "All"},
        {{Family::transcripts, Filter::transcriptionMode, kModeText, std::nullopt}, "Mode", "Mode"},
        {AssistantChatScope::transcriptionMode(kMode, QString("Email")), "Mode: Email", "Email"},
        {AssistantChatScope::transcriptionMode(kMode, QString("")), "Mode: ", ""},
        {AssistantChatScope::allMeetings(), "All Meetings", "All"},
        {{Family::meetings, Filter::transcriptionMode, kModeText, QString("Email")}, "All Meetings", "All"},
        {AssistantChatScope::meetingType("standup", std::nullopt), "Meeting Type", "Meeting Type"},
        {AssistantChatScope::meetingType("standup", QString("Standup")), "Meeting Type: Standup", "Standup"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.scope.scopeLabel(), c.label);
        EXPECT_EQ(c.scope.compactScopeLabel(), c.compact) << c.label.toStdString();
    }
}

TEST(AssistantChatScope, EqualityAndHashingSeeTheName)
{
    const auto a = AssistantChatScope::meetingType("standup", QString("Standup"));
    const auto b = AssistantChatScope::meetingType("standup", QString("Daily"));
    const auto c = AssistantChatScope::meetingType("standup", std::nullopt);
    const auto d = AssistantChatScope::meetingType("standup", QString(""));
    EXPECT_NE(a, b);
    EXPECT_NE(c, d);
    EXPECT_EQ(a, AssistantChatScope::meetingType("standup", QString("Standup")));
    // Five values go in and a appears twice, so four remain: two different names, a missing name
    // and an empty one, all for the same filter id.
    EXPECT_EQ((QSet<AssistantChatScope>{a, b, c, d, a}).size(), 4);
    // Stricter than QSet needs, since unequal values may share a hash; the hash itself must tell a
    // missing name from an empty one.
    EXPECT_NE(qHash(c), qHash(d));
}

TEST(AssistantChatSessionMetadata, CurrentFormRoundTrips)
{
    const QList<std::optional<QString>> names = {std::nullopt, QString(""), QString("Name")};
    for (Family family : Family::allCases()) {
        // The loops also build scopes that no factory makes, such as a kind without an id or a
        // meeting type filter on transcripts. Decoding must give them back unchanged instead of
        // tidying them, and must keep a missing name apart from an empty one.
        for (std::optional<Filter> kind : {std::optional<Filter>{}, std::optional<Filter>{Filter::meetingType},
                 std::optional<Filter>{Filter::transcriptionMode}}) {
            for (const std::optional<QString>& id : {std::optional<QString>{}, std::optional<QString>{kModeText}}) {
                for (const auto& name : names) {
                    for (bool pinned : {false, true}) {
                        const Metadata m{2, {family, kind, id, name}, pinned};
                        EXPECT_EQ(decode(encodeJson(m)), m);
                    }
                }
            }
        }
    }

    const Metadata pinnedMode{2, AssistantChatScope::transcriptionMode(kMode, QString("Email")), true};
    // Whole objects are compared, so an extra or renamed key fails too. QJsonObject ignores the
    // order in which keys were inserted.
    EXPECT_EQ(toJson(pinnedMode).toObject(),
        (QJsonObject{{"version", 2}, {"isPinned", true},
            {"scope",
                QJsonObject{{"workspaceFamily", "transcripts"}, {"filterKind", "transcriptionMode"},
                    {"filterId", kModeText}, {"filterName", "Email"}}}}));
    // Unset filter fields are left out of the JSON, not written as null.
    EXPECT_EQ(toJson(Metadata{2, AssistantChatScope::allMeetings(), false}).toObject().value("scope").toObject(),
        (QJsonObject{{"workspaceFamily", "meetings"}}));
}

TEST(AssistantChatSessionMetadata, DecodingCurrentAndLegacyForms)
{
    // In the current form a missing or null version becomes 2 and a missing or null isPinned
    // becomes false, while a given version such as 5 is kept. In the older form a modeName without
    // a modeId is dropped and the scope becomes all transcripts. The check after the loop picks
    // cases[4], the older form with id and name, so new rows must go after it or the index must
    // change.
    const QList<std::pair<QByteArray, Metadata>> cases = {
        // Current form with defaults and nulls.
        {R"({"scope":{"workspaceFamily":"meetings"}})", {2, AssistantChatScope::allMeetings(), false}},
        {R"({"scope":{"workspaceFamily":"meetings","filterKind":null,"filterId":null},"version":null,"isPinned":null})",
            {2, AssistantChatScope::allMeetings(), false}},
        {R"({"version":5,"isPinned":true,"scope":{"workspaceFamily":"meetings","filterKind":"meetingType","filterId":"review"}})",
            {5, AssistantChatScope::meetingType("review", std::nullopt), true}},
        // Older form: always transcripts, version 2, not pinned.
        {R"({"scope":{"kind":"all"}})", {2, AssistantChatScope::allTranscripts(), false}},
        {R"({"scope":{"kind":"mode","modeId":"6f1c2b9e-0a4d-4e7b-9c3a-2d5e8f1a7b40","modeName":"Email"}})",
            {2, AssistantChatScope::transcriptionMode(kMode, QString("Email")), false}},
        {R"({"scope":{"kind":"mode","modeId":"6f1c2b9e-0a4d-4e7b-9c3a-2d5e8f1a7b40"}})",
            {2, AssistantChatScope::transcriptionMode(kMode, std::nullopt), false}},
        {R"({"scope":{"kind":"mode","modeName":"Email"}})", {2, AssistantChatScope::allTranscripts(), false}},
        {R"({"version":7,"isPinned":true,"scope":{"kind":"all"}})", {2, AssistantChatScope::allTranscripts(), false}},
        // A current-form family takes precedence over legacy keys beside it.
        {R"({"scope":{"workspaceFamily":"meetings","kind":"mode"}})", {2, AssistantChatScope::allMeetings(), false}},
    };
    for (const auto& [json, expected] : cases)
        EXPECT_EQ(decode(json), expected) << json.constData();

    // The lower-case id comes back in canonical upper case.
    EXPECT_EQ(decode(cases[4].first).scope.filterId, kModeText);
}

TEST(AssistantChatSessionMetadata, DecodingFailures)
{
    // A value of the wrong type is an error even where null or absence would give a default:
    // "isPinned":"true" throws, while "isPinned":null decodes as false.
    const QList<QByteArray> failures = {
        R"([])",
        R"({})",
        R"({"scope":null})",
        R"({"scope":{"workspaceFamily":"meetings"},"isPinned":"true"})",
        R"({"scope":{"workspaceFamily":"meetings"},"version":"2"})",
        R"({"scope":{"kind":"some"}})",
        R"({"scope":{"kind":"mode","modeId":"not-a-uuid"}})",
        R"({"scope":{"workspaceFamily":"notes"}})",
        R"({"scope":{"workspaceFamily":"meetings","filterKind":"folder"}})",
        R"({"scope":{"workspaceFamily":3}})",
    };
    for (const QByteArray& json : failures)
        EXPECT_THROW(decode(json), DecodingError) << json.constData();

    // When both forms fail, the older form's error is reported.
    try {
        // "notes" is no known family, so the current form fails. The older form then finds no kind
        // key, and the path in its keyNotFound error stops at the enclosing object, "scope".
        decode(R"({"scope":{"workspaceFamily":"notes"}})");
        // Without this line a decode that wrongly succeeded would skip the catch block and let the
        // test pass.
        ADD_FAILURE() << "decoded";
    } catch (const DecodingError& e) {
        EXPECT_EQ(e.kind, DecodingError::Kind::keyNotFound);
        EXPECT_EQ(e.pathText(), "scope");
    }
}
