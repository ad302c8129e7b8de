/*
 * Pins the JSON forms, raw-value spellings, equality and small decision tables of the settings
 * value types. Valid values go through encodeJson or toJson and back and must compare equal, and
 * some encodings are also checked against exact literals. Malformed JSON mostly goes through one
 * helper that turns a DecodingError into false, so a refusal can be asserted like any other
 * result. The tests share no state and can run in any order.
 */
#include "settings/SettingsValueTypes.h"
#include "dictation/GlobalShortcut.h"
#include "dictation/KeyboardDictationStartRouting.h"
#include "modes/SummarizerSettings.h"
#include "transcripts/FileTranscriptionWatchedFolder.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Only DecodingError counts as a refusal. Any other exception leaves the helper and fails the
// test, so a crash in decoding cannot pass for a rejected input. T must be named at the call,
// since the argument says nothing about it.
template <class T>
bool decodes(const char* json)
{
    try {
        decodeJson<T>(QByteArray(json));
        return true;
    } catch (const DecodingError&) {
        return false;
    }
}

} // namespace

TEST(GlobalShortcut, jsonFormAndEquality)
{
    const GlobalShortcut cancel = KeyboardShortcutDefaults::cancelDictation;
    // The comparison is byte for byte, so the alphabetical key order and the absence of spaces are
    // part of what is pinned.
    EXPECT_EQ(encodeJson(cancel), QByteArray(R"({"display":"esc","keyCode":53,"modifiers":0})"));
    // 65535 is the largest key code a UInt16 holds, and the modifiers beside it have all 32 low
    // bits set. Both must come back unchanged.
    for (const GlobalShortcut& s : {KeyboardShortcutDefaults::toggleRecording, KeyboardShortcutDefaults::contextDebug,
             GlobalShortcut{65535, "x", 0xFFFFFFFFull}})
        EXPECT_EQ(decodeJson<GlobalShortcut>(encodeJson(s)), s);

    EXPECT_FALSE(decodes<GlobalShortcut>(R"({"keyCode":9,"modifiers":0})")) << "display is required";
    EXPECT_FALSE(decodes<GlobalShortcut>(R"({"keyCode":"9","display":"V","modifiers":0})"));
    EXPECT_FALSE(decodes<GlobalShortcut>(R"({"keyCode":70000,"display":"V","modifiers":0})")) << "past UInt16";
    // Modifiers may be neither negative nor left out, as this line and the next show; a missing
    // value is not read as 0.
    EXPECT_FALSE(decodes<GlobalShortcut>(R"({"keyCode":9,"display":"V","modifiers":-1})"));
    EXPECT_FALSE(decodes<GlobalShortcut>(R"({"keyCode":9,"display":"V"})"));

    const GlobalShortcut a{9, "V", GlobalShortcut::command};
    const GlobalShortcut b{9, "v", GlobalShortcut::command};
    EXPECT_NE(a, b) << "the label takes part in equality";
    // The extra parentheses keep the preprocessor from splitting the macro's argument at the
    // commas inside the braces.
    EXPECT_EQ(KeyboardShortcutDefaults::contextDebug, (GlobalShortcut{8, "C", 0x1A0000}));
    EXPECT_EQ(KeyboardShortcutDefaults::pasteLastTranscription.modifiers, 0x120000u);
    EXPECT_EQ(KeyboardShortcutDefaults::showWritingToolsMenu.modifiers, 0xC0000u);
}

TEST(SettingsValueTypes, enumerationsMatchExactly)
{
    // Raw values match by exact case and spacing. A near miss gives an empty result, not a default
    // case.
    EXPECT_EQ(MiniRecorderWindowPlacement::fromRawValue(u"bottomCenter"), MiniRecorderWindowPlacement::bottomCenter);
    EXPECT_FALSE(MiniRecorderWindowPlacement::fromRawValue(u"BottomCenter"));
    EXPECT_FALSE(MiniRecorderWindowPlacement::fromRawValue(u"bottom Center"));
    EXPECT_EQ(MiniRecorderVisibility(MiniRecorderVisibility::showWhileRecording).displayName(), "Recording");
    EXPECT_EQ(MiniRecorderWindowPlacement(MiniRecorderWindowPlacement::topCenter).displayName(), "Top Center");
    EXPECT_EQ(PlaybackDuckingMode::allCases().size(), 4);
    EXPECT_EQ(PlaybackDuckingMode(PlaybackDuckingMode::lowerVolume).id(), "lowerVolume");
    EXPECT_FALSE(SummarizerSummaryLength::fromRawValue(u"XXL"));
    EXPECT_EQ(SummarizerSummaryLength::fromRawValue(u"xxl"), SummarizerSummaryLength::xxl);
    EXPECT_EQ(SummarizerWindowPosition::allCases(),
        (QList<SummarizerWindowPosition>{
            SummarizerWindowPosition::left, SummarizerWindowPosition::center, SummarizerWindowPosition::right}));
}

TEST(SettingsValueTypes, recorderPositionsJson)
{
    // The first field is empty here, and the encoding below has no key for it at all, not a null.
    const MiniRecorderSavedPosition noDisplay{
        std::nullopt, 0.5, 0.1, MiniRecorderSavedPosition::VerticalAnchor::bottom};
    EXPECT_EQ(encodeJson(noDisplay),
        QByteArray(R"({"normalizedCenterX":0.5,"normalizedEdgeInset":0.1,"verticalAnchor":"bottom"})"));
    EXPECT_EQ(decodeJson<MiniRecorderSavedPosition>(encodeJson(noDisplay)), noDisplay);
    const MiniRecorderSavedPosition withDisplay{
        QString("DELL-1"), 0.25, 0.75, MiniRecorderSavedPosition::VerticalAnchor::top};
    EXPECT_EQ(decodeJson<MiniRecorderSavedPosition>(encodeJson(withDisplay)), withDisplay);
    EXPECT_FALSE(decodes<MiniRecorderSavedPosition>(R"({"normalizedCenterX":0.5,"verticalAnchor":"top"})"));
    // An anchor word outside the known set is refused, and so, below, is a number written as a
    // string: "0.5" is not converted to 0.5.
    EXPECT_FALSE(decodes<MiniRecorderSavedPosition>(
        R"({"normalizedCenterX":0.5,"normalizedEdgeInset":0.1,"verticalAnchor":"middle"})"));
    EXPECT_FALSE(decodes<MiniRecorderSavedPosition>(
        R"({"normalizedCenterX":"0.5","normalizedEdgeInset":0.1,"verticalAnchor":"top"})"));

    EXPECT_EQ(
        decodeJson<DictationPreviewWindowPosition>(R"({"x": 10, "y": 20})"), (DictationPreviewWindowPosition{10, 20}));
    EXPECT_FALSE(decodes<DictationPreviewWindowPosition>(R"({"x": 10})"));
}

TEST(SummarizerSettings, lengthSpecs)
{
    // Running over allCases() brings a newly added length under the same rules: min < target <
    // max, both strictly, and headings for xxl alone.
    for (SummarizerSummaryLength length : SummarizerSummaryLength::allCases()) {
        const SummarizerLengthSpec spec = length.spec();
        EXPECT_LT(spec.minCharacters, spec.targetCharacters) << qPrintable(length.rawValue());
        EXPECT_LT(spec.targetCharacters, spec.maxCharacters) << qPrintable(length.rawValue());
        EXPECT_EQ(spec.useHeadings, length == SummarizerSummaryLength::xxl);
        EXPECT_EQ(decodeJson<SummarizerLengthSpec>(encodeJson(spec)), spec);
    }
    EXPECT_EQ(SummarizerSummaryLength(SummarizerSummaryLength::medium).spec().targetCharacters, 1800);
    // The three sizes are in valid order (0 < 1 < 2), but useHeadings is absent, and that alone is
    // enough for a refusal.
    EXPECT_FALSE(decodes<SummarizerLengthSpec>(
        R"({"guidance":"g","formatting":"f","targetCharacters":1,"minCharacters":0,"maxCharacters":2})"));
}

TEST(KeyboardDictationStartRouting, routeAndFallback)
{
    using R = KeyboardDictationStartRoute;
    // The deep link is preferred only when both flags are false; either one is enough for the
    // background route.
    EXPECT_EQ(KeyboardDictationStartRouting::preferredRoute(false, false), R::deepLink);
    EXPECT_EQ(KeyboardDictationStartRouting::preferredRoute(true, false), R::background);
    EXPECT_EQ(KeyboardDictationStartRouting::preferredRoute(false, true), R::background);
    EXPECT_EQ(KeyboardDictationStartRouting::preferredRoute(true, true), R::background);
    // Of all the states, idle alone asks for the deep link fallback.
    for (DictationState state : DictationState::allCases())
        EXPECT_EQ(KeyboardDictationStartRouting::requiresDeepLinkFallback(state), state == DictationState::idle);
}

TEST(FileTranscriptionWatchedFolder, codedForm)
{
    // The two std::nullopt fields are the scan date and the mode id, which are filled in further
    // down.
    FileTranscriptionWatchedFolder folder{QUuid::fromString(QStringLiteral("6f1c2a3e-0000-4000-8000-000000000001")),
        "/home/u/Inbox", QByteArray("bm"), std::nullopt, true, std::nullopt};
    const QJsonObject json = toJson(folder).toObject();
    // QJsonObject::keys() is sorted, so the list does not depend on the order of encoding. The two
    // empty optionals add no key.
    EXPECT_EQ(json.keys(), (QStringList{"bookmarkData", "id", "isEnabled", "path"}));
    // The id was parsed from lowercase but is written in uppercase. The bookmark bytes are written
    // as base64, so "bm" becomes "Ym0=".
    EXPECT_EQ(json["id"].toString(), "6F1C2A3E-0000-4000-8000-000000000001");
    EXPECT_EQ(json["bookmarkData"].toString(), "Ym0=");
    EXPECT_EQ(fromJson<FileTranscriptionWatchedFolder>(json), folder);

    FileTranscriptionWatchedFolder scanned = folder;
    // Dates are coded as seconds since 2001-01-01 00:00 UTC, so one minute past that midnight
    // gives 60.0.
    scanned.lastScanDate = QDateTime(QDate(2001, 1, 1), QTime(0, 1), QTimeZone::utc());
    scanned.modeId = "8A0B…";
    EXPECT_EQ(toJson(scanned).toObject()["lastScanDate"].toDouble(), 60.0);
    EXPECT_NE(scanned, folder);
    EXPECT_EQ(fromJson<FileTranscriptionWatchedFolder>(toJson(scanned)), scanned);

    // An unknown key is ignored and the folder still decodes to the same value, whereas a missing
    // isEnabled below is an error and not a default.
    QJsonObject extra = json;
    extra["color"] = "red";
    EXPECT_EQ(fromJson<FileTranscriptionWatchedFolder>(extra), folder);
    QJsonObject missing = json;
    missing.remove("isEnabled");
    EXPECT_THROW(fromJson<FileTranscriptionWatchedFolder>(missing), DecodingError);
}
