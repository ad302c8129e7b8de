/*
 * Pins down how link text becomes a DeepLinkAction and how an action becomes a link again. Parsing
 * goes through Action::from, which yields nothing for a link it does not accept; the typed
 * parameters are then read with parametersAs. Building goes through url with a scheme, and the
 * round-trip test feeds the built link back into from and expects an equal action. Mode names are
 * matched loosely, and that rule is tested both directly and through links.
 */
#include "links/DeepLinkAction.h"

#include <gtest/gtest.h>

using namespace orvix;
using Action = DeepLinkAction;
using Start = DeepLinkAction::StartDictationParameters;

namespace {

// Returns the parameters by value, so they outlive the local action they are read from. A link
// that is refused or names another action is recorded as a failure and gives default parameters,
// so the calling test goes on without dereferencing an empty optional.
Start startOf(const char* link)
{
    const auto action = Action::from(QString::fromUtf8(link));
    if (!action || !action->parametersAs<Start>()) {
        ADD_FAILURE() << link << " is no start link";
        return {};
    }
    return *action->parametersAs<Start>();
}

} // namespace

TEST(DeepLinkAction, RoutesAndSchemes)
{
    // An expected value of nullopt means that the link must be refused.
    struct Case {
        const char* link;
        std::optional<Action> expected;
    };
    const Case cases[] = {
        {"orvix://settings?section=audio", Action::settings(QStringLiteral("audio"))},
        {"orvix://settings", Action::settings(std::nullopt)},
        {"orvix://settings/", std::nullopt},
        {"orvix://Settings", std::nullopt},
        {"orvix://settings#general", std::nullopt},
        {"orvix-dev://dictation/stop", Action::stopDictation()},
        {"myapp://dictation/stop", std::nullopt},
        {"dictation/stop", std::nullopt},
        {"ORVIX://dictation/stop", std::nullopt},
        {"orvix://dictation/pause", Action::pauseDictation()},
        {"orvix://dictation/cancel?x=1", Action::cancelDictation()},
        {"orvix://create-mode", Action::createMode()},
        {"orvix://enable-audio-session", Action::enableAudioSession()},
        {"orvix://disable-audio-session", Action::disableAudioSession()},
        {"orvix://prompt-editor?promptId=p1", Action::promptEditor(QStringLiteral("p1"))},
        {"orvix://prompt-results?resultId=r", Action::promptResults({QStringLiteral("r")})},
        {"orvix://login-callback?token=t%2Bx&error=", Action::loginCallback({QStringLiteral("t+x"), QString()})},
        {"orvix://transcription-modes?modeId=m", Action::transcriptionModes(QStringLiteral("m"))},
        {"orvix://transcription/detail?transcriptionId=T", Action::transcriptionDetail(QStringLiteral("T"))},
        {"orvix://dictation/resume?originAppBundleId=com.a&initiationSource=widget",
            Action::resumeDictation(QStringLiteral("com.a"), QStringLiteral("widget"))},
        {"orvix://mode/set/", Action::setMode(QString())},
        {"orvix://mode/set", std::nullopt},
        {"orvix://mode/set/a/b", Action::setMode(QStringLiteral("a/b"))},
        {"orvix://mode/set/orvix://notes", Action::setMode(QStringLiteral("notes"))},
        {"orvix://mode/set/Meeting%20Notes", Action::setMode(QStringLiteral("Meeting%20Notes"))},
        {"orvix://unknown", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Action::from(QString::fromUtf8(c.link)), c.expected) << c.link;
}

namespace {
// True when from can be called with a const Link. The check has to be a template: there an invalid
// call makes the concept false, while the same requires-expression outside a template would be a
// compile error.
template <class Link>
concept parsedAsLink = requires(const Link& link)
{
    DeepLinkAction::from(link);
};
} // namespace

TEST(DeepLinkAction, ALinkLongerThan64KiBIsRefused)
{
    const QString prefix = QStringLiteral("orvix://dictation/start?selectedText=");
    // Pads with one-unit letters until the whole link, prefix included, has exactly maximumLength
    // UTF-16 units. This length must still parse, and one more letter must be refused.
    const QString longest = prefix + QString(Action::maximumLength - prefix.size(), u'a');
    const auto parsed = Action::from(longest);
    // Has to stop the test on failure, because the next check dereferences the result.
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->parametersAs<Action::StartDictationParameters>()->selectedText->size(),
        Action::maximumLength - prefix.size());
    EXPECT_FALSE(Action::from(longest + u'a').has_value());
}

TEST(DeepLinkAction, SchemeAndRouteCompareAsWritten)
{
    // A QUrl has lower-cased scheme and host already; only the received text can tell these apart.
    static_assert(parsedAsLink<QString> && !parsedAsLink<QUrl>);
    const char* const variants[] = {
        "ORVIX://dictation/stop",
        "Orvix://dictation/stop",
        "orvix-DEV://dictation/stop",
        "orvix://Dictation/stop",
        "orvix://dictation/Stop",
        "orvix://DICTATION/STOP",
        "orvix://Settings",
        "orvix://PROMPT-EDITOR?promptId=p",
        "orvix://Mode/set/notes",
        "ORVIX://mode/set/notes",
        "orvix://dictation/Start/mode/Email",
    };
    // A refusal alone could also come from a wrong route. Parsing the same text in lower case
    // shows that letter case is the sole reason each variant is refused.
    for (const char* variant : variants) {
        const QString text = QString::fromUtf8(variant);
        EXPECT_EQ(Action::from(text), std::nullopt) << variant;
        EXPECT_NE(Action::from(text.toLower()), std::nullopt) << variant << " written in lower case";
    }
}

TEST(DeepLinkAction, StartDictationQueryItems)
{
    EXPECT_TRUE(startOf("orvix://dictation/start?autoStop=true").autoStop);
    // Nothing but the exact value true switches autoStop on; another spelling, a bare key and an
    // absent key leave it false without refusing the link.
    for (const char* link : {"orvix://dictation/start?autoStop=TRUE", "orvix://dictation/start?autoStop=1",
             "orvix://dictation/start?autoStop", "orvix://dictation/start"})
        EXPECT_FALSE(startOf(link).autoStop) << link;

    // A key without a value gives a present but empty string, which is not the same as an absent
    // key on the next line.
    EXPECT_EQ(startOf("orvix://dictation/start?modeId").modeId, QString());
    EXPECT_FALSE(startOf("orvix://dictation/start").modeId);
    // When a key is repeated, the last value wins.
    EXPECT_EQ(startOf("orvix://dictation/start?modeId=a&modeId=b").modeId, "b");
    // A plus sign is kept as a plus and not read as a blank, while %20 and %26 are decoded after
    // the items are split, so the ampersand does not start a new item.
    EXPECT_EQ(startOf("orvix://dictation/start?selectedText=a+b%20c%26d").selectedText, "a+b c&d");

    // The name in the route takes precedence over the modeName item, but the remaining query items
    // still apply.
    const Start byRoute = startOf("orvix://dictation/start/mode/Email?modeName=Other&autoStop=true&language=de");
    EXPECT_EQ(byRoute.modeName, "Email");
    EXPECT_TRUE(byRoute.autoStop);
    EXPECT_EQ(byRoute.language, "de");
    EXPECT_EQ(startOf("orvix://dictation/start/mode/").modeName, QString());

    // The route name keeps its percent encoding. Matching ignores the percent sign but not the
    // digits, so Meeting%20Notes compares like meeting20notes: it finds "meeting 20 notes" and
    // misses "Meeting Notes".
    const Start encoded = startOf("orvix://dictation/start/mode/Meeting%20Notes");
    EXPECT_EQ(encoded.modeName, "Meeting%20Notes");
    EXPECT_FALSE(encoded.matchesModeName("Meeting Notes"));
    EXPECT_TRUE(encoded.matchesModeName("meeting 20 notes"));

    // A link that cannot be taken apart keeps its route but has no items.
    EXPECT_FALSE(startOf("orvix://dictation/start?modeId=%zz").modeId);
}

TEST(DeepLinkAction, BuildingAndParsingBack)
{
    EXPECT_EQ(orvixURLScheme(u"com.brentavox.orvix"), "orvix");
    EXPECT_EQ(orvixURLScheme(u"com.brentavox.orvix.dev"), "orvix-dev");
    // An empty bundle id falls back to the plain scheme.
    EXPECT_EQ(orvixURLScheme(u""), "orvix");

    // Absent parameters leave no trace in the link, and when nothing is set there is no question
    // mark either, as the bare action below shows.
    const Action email
        = Action::startDictation(std::nullopt, std::nullopt, QStringLiteral("Email"), true, std::nullopt, std::nullopt);
    EXPECT_EQ(email.url(QStringLiteral("orvix"))->toString(), "orvix://dictation/start?modeName=Email&autoStop=true");
    const Action bare = Action::startDictation(Start{});
    EXPECT_EQ(bare.url(QStringLiteral("orvix"))->toString(), "orvix://dictation/start");
    // A mode name is rewritten for the path, here to lower case with a hyphen for the blank, so
    // the link does not carry the name as typed.
    EXPECT_EQ(Action::setMode(QStringLiteral("Meeting Notes")).url(QStringLiteral("orvix-dev"))->toString(),
        "orvix-dev://mode/set/meeting-notes");
    EXPECT_EQ(Action::startDictation(Start{}).urlString(), "orvix://dictation/start");

    // An id passed as a QUuid is held as upper-case text without braces.
    const QUuid id = QUuid::createUuid();
    const Action detail = Action::transcriptionDetail(id);
    EXPECT_EQ(detail.parametersAs<DeepLinkAction::TranscriptionDetailParameters>()->transcriptionId,
        id.toString(QUuid::WithoutBraces).toUpper());

    // These actions must come back equal. The first one carries characters with a meaning of their
    // own in a URL, such as &, =, ?, #, % and +, plus a line break, so they survive only if
    // building encodes them and parsing decodes them. Its empty modeId must come back as empty,
    // not as absent. A setMode action would not compare equal, because its name changes to the
    // path form; it is checked separately below.
    const QList<Action> actions{
        Action::startDictation(Start{.originAppBundleId = "com.a.b",
            .modeId = "",
            .modeName = "Notes & more = ok?",
            .autoStop = true,
            .selectedText = "line 1\nline #2 100% +",
            .initiationSource = "keyboard",
            .language = "pt-BR"}),
        Action::resumeDictation(QStringLiteral("x"), std::nullopt),
        Action::loginCallback({QStringLiteral("tök/en"), std::nullopt}),
        Action::settings(QStringLiteral("")),
        Action::promptEditor(std::nullopt),
        Action::promptResults({QStringLiteral("r")}),
        Action::transcriptionModes(QStringLiteral("m")),
        detail,
        Action::enableAudioSession(),
        Action::disableAudioSession(),
        Action::stopDictation(),
        Action::pauseDictation(),
        Action::cancelDictation(),
        Action::createMode(),
    };
    for (const Action& action : actions) {
        for (const char* scheme : {"orvix", "orvix-dev"}) {
            const auto link = action.url(QString::fromLatin1(scheme));
            ASSERT_TRUE(link);
            EXPECT_EQ(Action::from(link->toString(QUrl::FullyEncoded)), action) << link->toString().toStdString();
        }
    }

    // A mode name comes back in its path form, which still finds the mode.
    const auto back
        = Action::from(Action::setMode(QStringLiteral("Weekly Review")).url(QStringLiteral("orvix"))->toString());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->parametersAs<DeepLinkAction::SetModeParameters>()->modeName, "weekly-review");
    EXPECT_TRUE(back->parametersAs<DeepLinkAction::SetModeParameters>()->matches("Weekly Review"));

    // Whatever the name, the link built for it finds it again, in its encoded and its readable text, and
    // does not find a name whose letters differ.
    struct Named {
        const char* name;
        const char* other;
    };
    const Named names[] = {
        {"Réunion équipe", "Reunion equipe"},
        {"日本語 メモ", "日本語"},
        {"Sale 100%", "Sale 1000"},
        {"Notes #2? a/b & c=d", "Notes 3"},
        {"orvix://notes", "notes"},
    };
    for (const Named& named : names) {
        const QString name = QString::fromUtf8(named.name);
        const auto link = Action::setMode(name).url(QStringLiteral("orvix"));
        ASSERT_TRUE(link) << named.name;
        // QUrl gives different text for the two forms, as the default one leaves some characters
        // readable, and from must cope with both.
        for (const QString& text : {link->toString(QUrl::FullyEncoded), link->toString()}) {
            const auto parsed = Action::from(text);
            ASSERT_TRUE(parsed) << qPrintable(text);
            const auto* set = parsed->parametersAs<DeepLinkAction::SetModeParameters>();
            ASSERT_TRUE(set) << qPrintable(text);
            EXPECT_TRUE(set->matches(name)) << qPrintable(text);
            EXPECT_FALSE(set->matches(QString::fromUtf8(named.other))) << qPrintable(text);
        }
    }
}

TEST(DeepLinkAction, ModeNameMatching)
{
    struct Case {
        const char* requested;
        const char* candidate;
        bool matches;
    };
    // Letter case, blanks and punctuation do not count, but letters, digits and accents do. Café
    // matches although one side has a single é and the other an e followed by U+0301, while Résumé
    // does not match resume. An empty request matches "!!", because nothing of that name is left
    // to compare.
    const Case cases[] = {
        {"meeting-notes", "Meeting Notes", true},
        {"MEETING NOTES", "meeting notes", true},
        {"meeting-notes", "Meeting Notes!", true},
        {"Café", "cafe\u0301", true},
        {"Résumé", "resume", false},
        {"", "!!", true},
        {"", "a", false},
        {"notes2", "Notes 2", true},
        {"日本語", "日本語", true},
        {"email", "e-mail", true},
    };
    for (const Case& c : cases) {
        const DeepLinkAction::SetModeParameters set{QString::fromUtf8(c.requested)};
        EXPECT_EQ(set.matches(QString::fromUtf8(c.candidate)), c.matches) << c.requested << " / " << c.candidate;
        // Start links must follow the same matching rule as set-mode links, so every row runs
        // through both.
        const Start start{.modeName = QString::fromUtf8(c.requested)};
        EXPECT_EQ(start.matchesModeName(QString::fromUtf8(c.candidate)), c.matches);
    }
    // An absent name matches nothing, not even an empty candidate, whereas a present but empty
    // name can match.
    EXPECT_FALSE(Start{}.matchesModeName(QString()));

    struct Mode {
        QString name;
        int number;
    };
    // Both names match meeting-notes, so the searches below must return the first one in list
    // order, number 1.
    const QList<Mode> modes{{"Meeting Notes!", 1}, {"meeting notes", 2}};
    const Start start{.modeName = "meeting-notes"};
    EXPECT_EQ(start.findModeByName(modes, &Mode::name)->number, 1);
    // The search gives a null pointer when the link has no mode name, and likewise when no mode
    // matches, so callers must test the result before using it.
    EXPECT_EQ(Start{}.findModeByName(modes, &Mode::name), nullptr);
    EXPECT_EQ(DeepLinkAction::SetModeParameters{"other"}.findMatch(modes, &Mode::name), nullptr);
    EXPECT_EQ(DeepLinkAction::SetModeParameters{"MEETING NOTES"}
                  .findMatch(modes, [](const Mode& m) { return m.name; })
                  ->number,
        1);
}

TEST(DeepLinks, FixedTexts)
{
    EXPECT_EQ(DeepLinks::allCases().size(), 13);
    EXPECT_EQ(DeepLinks(DeepLinks::startDictation).rawValue(), "orvix://dictation/start");
    // Raw values exist in the orvix scheme alone; the dev form is refused here although
    // Action::from accepts that scheme.
    EXPECT_FALSE(DeepLinks::fromRawValue(u"orvix-dev://dictation/start"));
    // Ties the fixed texts to the parser: a route renamed on one side only fails here.
    for (const DeepLinks& link : DeepLinks::allCases())
        EXPECT_TRUE(Action::from(link.rawValue())) << link.rawValue().toStdString();
}
