// The mode with a tool list, as the versions before the current one have it:
// one typed suite that every such version joins with its classes.

#include "TestSupport.h"
#include "schema/AppSchema1.h"
#include "schema/AppSchema2.h"
#include "schema/AppSchema3.h"
#include "schema/AppSchema4.h"
#include "schema/AppSchema5.h"
#include "schema/RecordClock.h"
#include "schema/v1/AudioRecording.h"
#include "schema/v1/Speaker.h"
#include "schema/v1/SpeakerSegment.h"
#include "schema/v1/ToolDefinition.h"
#include "schema/v1/Transcript.h"
#include "schema/v1/TranscriptionMode.h"
#include "schema/v2/AudioRecording.h"
#include "schema/v2/Speaker.h"
#include "schema/v2/SpeakerSegment.h"
#include "schema/v2/ToolDefinition.h"
#include "schema/v2/Transcript.h"
#include "schema/v2/TranscriptionMode.h"
#include "schema/v3/AudioRecording.h"
#include "schema/v3/Speaker.h"
#include "schema/v3/SpeakerSegment.h"
#include "schema/v3/ToolDefinition.h"
#include "schema/v3/Transcript.h"
#include "schema/v3/TranscriptionMode.h"
#include "schema/v4/AudioRecording.h"
#include "schema/v4/Speaker.h"
#include "schema/v4/SpeakerSegment.h"
#include "schema/v4/ToolDefinition.h"
#include "schema/v4/Transcript.h"
#include "schema/v4/TranscriptionMode.h"
#include "schema/v5/AudioRecording.h"
#include "schema/v5/Speaker.h"
#include "schema/v5/SpeakerSegment.h"
#include "schema/v5/ToolDefinition.h"
#include "schema/v5/Transcript.h"
#include "schema/v5/TranscriptionMode.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "settings/defaults/UbiquitousKeyValueStore.h"
#include "settings/defaults/UserDefaults.h"
#include "store/ModelContainer.h"

#include <gtest/gtest.h>

using namespace orvix;
using namespace orvix::store;

namespace {

// What the suite needs of a version.
struct ToolListVersion1 {
    using Mode = AppSchema1::TranscriptionMode;
    using Tool = AppSchema1::ToolDefinition;
    using Config = AppSchema1::ModelConfig;
    static VersionedSchema versioned() { return AppSchema1::versioned(); }
};
// Versions 1 and 2 both pair their own mode and tool with AppSchema1::ModelConfig. From version 3
// on the structs name the unqualified ModelConfig, so a test that builds a config for a mode has
// to go through Config.
struct ToolListVersion2 {
    using Mode = AppSchema2::TranscriptionMode;
    using Tool = AppSchema2::ToolDefinition;
    using Config = AppSchema1::ModelConfig;
    static VersionedSchema versioned() { return AppSchema2::versioned(); }
};
struct ToolListVersion3 {
    using Mode = AppSchema3::TranscriptionMode;
    using Tool = AppSchema3::ToolDefinition;
    using Config = ModelConfig;
    static VersionedSchema versioned() { return AppSchema3::versioned(); }
};
struct ToolListVersion4 {
    using Mode = AppSchema4::TranscriptionMode;
    using Tool = AppSchema4::ToolDefinition;
    using Config = ModelConfig;
    static VersionedSchema versioned() { return AppSchema4::versioned(); }
};
struct ToolListVersion5 {
    using Mode = AppSchema5::TranscriptionMode;
    using Tool = AppSchema5::ToolDefinition;
    using Config = ModelConfig;
    static VersionedSchema versioned() { return AppSchema5::versioned(); }
};

// A fixed UTC instant, so that expected times depend neither on the clock nor on the time zone of
// the machine.
const QDateTime kToolListStart = QDateTime(QDate(2026, 4, 1), QTime(8, 0), Qt::UTC);

// Gives each test a file store of its own in a temporary directory, a clock the test moves by
// hand, and settings held in memory. The order of the members matters: the container needs dir,
// context refers into the container, and settings is built from defaults and cloud. Destruction
// runs the other way round, so the container goes before its directory.
template <class Version>
struct ToolListModeTest : ::testing::Test {
    using Mode = typename Version::Mode;
    using Tool = typename Version::Tool;
    using ToolList = QList<std::shared_ptr<Tool>>;

    test::TempDir dir;
    ModelContainer container{Version::versioned(), ModelConfiguration::file(dir.filePath("modes.store"))};
    ModelContext& context = container.mainContext();
    QDateTime now = kToolListStart;
    // The lambda reads now at each call instead of keeping a copy, so assigning to now is all a
    // test does to move time. Until then the time stands still, and two changes in a row get equal
    // times.
    RecordClock::Override clock{[this] { return now; }};
    InMemoryUserDefaults defaults;
    UbiquitousKeyValueStore cloud;
    Settings settings{defaults, cloud};

    // Makes a tool that is not yet in any context. The default prompt is not blank, so such a tool
    // counts for post-processing while it is enabled.
    static std::shared_ptr<Tool> tool(const QString& name, qint64 order = 0, const QString& prompt = "Tidy.")
    {
        auto t = std::make_shared<Tool>();
        t->setName(name);
        t->setPrompt(prompt);
        t->setOrder(order);
        return t;
    }
    static QStringList names(const ToolList& tools)
    {
        QStringList list;
        for (const auto& t : tools)
            list.append(t->name());
        return list;
    }
    QStringList storedToolNames()
    {
        QStringList list = names(context.template fetch<Tool>());
        // Sorted by name, since the fetch asks for no order. The expected lists therefore tell
        // which tools are stored, not how a mode arranges them.
        list.sort();
        return list;
    }
    // A stored mode with tools A, B, C at orders 0, 1, 2.
    std::shared_ptr<Mode> storedMode()
    {
        auto mode = Mode::make({.name = "Mode", .toolDefinitions = {tool("A", 0), tool("B", 1), tool("C", 2)}});
        // Only the mode is inserted. Its three tools reach the store through it, which the later
        // fetches of Tool rely on.
        context.insert(mode);
        context.save();
        return mode;
    }
    // Searches the list the mode has now, so a tool that was removed is no longer found. The
    // result is null for an unknown name and most callers dereference it at once, so ask only for
    // names the mode still has.
    std::shared_ptr<Tool> toolNamed(const std::shared_ptr<Mode>& mode, const QString& name)
    {
        for (const auto& t : mode->toolDefinitions()) {
            if (t->name() == name)
                return t;
        }
        return nullptr;
    }
};

using ToolListVersions
    = ::testing::Types<ToolListVersion1, ToolListVersion2, ToolListVersion3, ToolListVersion4, ToolListVersion5>;
// Runs every TYPED_TEST below once per listed type. Inside the tests the fixture is a dependent
// base class, which is why its members are reached through this-> and its types through
// TestFixture.
TYPED_TEST_SUITE(ToolListModeTest, ToolListVersions);

TYPED_TEST(ToolListModeTest, ToolsAreKeptByOrderAndEnabledOnesDecidePostProcessing)
{
    using Mode = typename TestFixture::Mode;
    auto empty = Mode::make({.name = "Empty"});
    EXPECT_FALSE(empty->hasToolDefinitions());
    EXPECT_TRUE(empty->enabledToolDefinitions().isEmpty());
    EXPECT_FALSE(empty->supportsPostProcessing());

    // Stable by order alone: equal orders keep the given sequence.
    auto mode = Mode::make({.name = "Sorted",
        .toolDefinitions
        = {this->tool("two", 2), this->tool("zero", 0), this->tool("one-a", 1), this->tool("one-b", 1)}});
    EXPECT_EQ(this->names(mode->toolDefinitions()), (QStringList{"zero", "one-a", "one-b", "two"}));

    // Post-processing needs at least one tool that is enabled and whose prompt has more than white
    // space. In the second case the only real prompt is disabled and the only enabled tool is
    // blank, so neither tool counts and the answer is false.
    const struct {
        const char* name;
        QList<std::pair<QString, bool>> tools; // prompt, enabled
        bool supports;
    } cases[] = {
        {"only blank prompts", {{" \n\t", true}, {"", true}}, false},
        {"a disabled prompt", {{"Tidy.", false}, {"", true}}, false},
        {"one visible prompt", {{"", true}, {"  x ", true}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        typename TestFixture::ToolList tools;
        for (qsizetype i = 0; i < c.tools.size(); ++i) {
            // The orders count down: two tools get 2 and 1, so the mode holds them in reverse of
            // the order given here. The answer must not depend on which of them comes first.
            auto t = this->tool(QString::number(i), c.tools.size() - i, c.tools[i].first);
            t->setIsEnabled(c.tools[i].second);
            tools.append(t);
        }
        auto m = Mode::make({.name = "Case", .toolDefinitions = tools});
        EXPECT_EQ(m->supportsPostProcessing(), c.supports);
        // The disabled "Tidy." tool of the second case must not turn up in this list.
        for (const auto& t : m->enabledToolDefinitions())
            EXPECT_TRUE(t->isEnabled());
    }
}

TYPED_TEST(ToolListModeTest, AddingAndRemovingToolsMoveTheModeAndDeleteWhatLeaves)
{
    auto mode = this->storedMode();
    // Setting C to 9 makes the count of tools differ from the highest order. D then has to get 3,
    // the count before it is added, and neither 10 nor the 42 it was made with.
    this->toolNamed(mode, "C")->setOrder(9);
    this->now = this->now.addSecs(60);
    auto added = this->tool("D", 42);
    const QDateTime toolModified = added->modifiedAt();
    mode->addToolDefinition(added);
    EXPECT_EQ(added->order(), 3) << "the count of tools, whatever their orders";
    EXPECT_EQ(mode->modifiedAt(), this->now);
    EXPECT_EQ(added->modifiedAt(), toolModified) << "the tool's own time stays";
    this->context.save();

    this->now = this->now.addSecs(60);
    mode->removeToolDefinition(this->toolNamed(mode, "B")->id());
    EXPECT_EQ(mode->modifiedAt(), this->now);
    // The list keeps its sequence. By their numbers A 0, D 3 and C 9 would read A, D, C, but
    // changing an order, adding and removing do not sort the list again.
    EXPECT_EQ(this->names(mode->toolDefinitions()), (QStringList{"A", "C", "D"}));
    EXPECT_EQ(this->toolNamed(mode, "C")->order(), 9) << "orders are not renumbered";
    this->context.save();
    // D was never inserted by itself either; adding it to a stored mode and saving was enough.
    EXPECT_EQ(this->storedToolNames(), (QStringList{"A", "C", "D"})) << "a removed tool is deleted";

    this->now = this->now.addSecs(60);
    // A fresh id that belongs to no tool of the mode.
    mode->removeToolDefinition(QUuid::createUuid());
    EXPECT_EQ(mode->modifiedAt(), this->now) << "moves even when nothing was removed";

    auto bare = TestFixture::Mode::make({.name = "Bare"});
    // With no tools yet the count is 0, and that replaces the 5 given here.
    bare->addToolDefinition(this->tool("first", 5));
    EXPECT_EQ(bare->toolDefinitions().first()->order(), 0);
}

TYPED_TEST(ToolListModeTest, ReorderingNumbersByPositionAndDeletesDroppedTools)
{
    auto mode = this->storedMode();
    // The pointers are taken before the reordering, since toolNamed looks only at the list the
    // mode has at that moment.
    const auto a = this->toolNamed(mode, "A"), b = this->toolNamed(mode, "B"), c = this->toolNamed(mode, "C");
    this->now = this->now.addSecs(60);
    // The new list is taken as complete: C gets 0 and A gets 1 by position, while B is left out
    // and so is deleted with the next save.
    mode->reorderToolDefinitions({c, a});
    EXPECT_EQ(c->order(), 0);
    EXPECT_EQ(a->order(), 1);
    EXPECT_EQ(mode->modifiedAt(), this->now);
    this->context.save();
    EXPECT_EQ(this->storedToolNames(), (QStringList{"A", "C"}));

    // An empty list is no special case that leaves things as they were. It drops every tool that
    // is left.
    mode->reorderToolDefinitions({});
    this->context.save();
    EXPECT_FALSE(mode->hasToolDefinitions());
    EXPECT_TRUE(this->storedToolNames().isEmpty());
}

TYPED_TEST(ToolListModeTest, TogglingMovesToolAndModeOnlyWhenTheToolIsThere)
{
    auto mode = this->storedMode();
    const auto b = this->toolNamed(mode, "B");
    const QDateTime before = mode->modifiedAt();
    // Time moves on before the call, so that an unwanted change of the mode would show as a
    // difference of 60 seconds from before.
    this->now = this->now.addSecs(60);
    mode->toggleToolDefinition(QUuid::createUuid());
    EXPECT_EQ(mode->modifiedAt(), before);

    // Tools start out enabled, so the first toggle switches B off and the second, a minute later,
    // switches it on again. Each one moves the tool's own time, unlike adding a tool to a mode.
    mode->toggleToolDefinition(b->id());
    EXPECT_FALSE(b->isEnabled());
    EXPECT_EQ(b->modifiedAt(), this->now);
    EXPECT_EQ(mode->modifiedAt(), this->now);
    this->now = this->now.addSecs(60);
    mode->toggleToolDefinition(b->id());
    EXPECT_TRUE(b->isEnabled());
    EXPECT_EQ(b->modifiedAt(), this->now);
}

TYPED_TEST(ToolListModeTest, CopyKeepsTheSourcesToolsAlsoOnceTheCopyIsDeleted)
{
    auto source = this->storedMode();
    // Sets the fields a copy keeps, icon and speaker identification, next to those it must drop:
    // shortcut, language, last use and the default mark. Without real values here the checks for
    // absent ones would prove nothing.
    source->setIcon("star");
    source->setCustomKeyboardShortcut("shortcut");
    source->setLanguage("de");
    source->setLastUsed(kToolListStart);
    source->setIsDefault(true);
    source->setIdentifySpeakers(true);
    this->context.save();

    auto copy = source->copy("Copy");
    EXPECT_NE(copy->id(), source->id());
    EXPECT_EQ(copy->name(), "Copy");
    EXPECT_EQ(copy->icon(), "star");
    EXPECT_TRUE(copy->identifySpeakers());
    EXPECT_EQ(copy->customKeyboardShortcut(), std::nullopt);
    EXPECT_EQ(copy->language(), std::nullopt);
    EXPECT_EQ(copy->lastUsed(), std::nullopt);
    EXPECT_FALSE(copy->isDefault());
    EXPECT_EQ(this->names(copy->toolDefinitions()), (QStringList{"A", "B", "C"}));
    this->context.insert(copy);
    this->context.save();
    EXPECT_EQ(this->names(source->toolDefinitions()), (QStringList{"A", "B", "C"}));
    // Three tools of the source and three of the copy. Tools shared between the two modes would
    // give 3 here, and deleting the copy would then take them away from the source.
    EXPECT_EQ(this->context.template fetchCount<typename TestFixture::Tool>(), 6);

    this->context.remove(copy);
    this->context.save();
    EXPECT_EQ(this->names(source->toolDefinitions()), (QStringList{"A", "B", "C"}));
    // The copy's three tools went with it, 6 - 3 = 3, and those of the source are untouched.
    EXPECT_EQ(this->context.template fetchCount<typename TestFixture::Tool>(), 3);
}

TYPED_TEST(ToolListModeTest, TargetsMatchExactlyAndDomainsTheirSubdomains)
{
    using Mode = typename TestFixture::Mode;
    // A domain matches if it equals a listed one or ends in a dot followed by it. So
    // "badexample.com" fails for want of the dot, and "b.org" fails because it is the parent of
    // the listed "a.b.org", not a subdomain. Upper and lower case count as different.
    auto sites = Mode::makeForWebDomains("Sites", {"example.com", "a.b.org"});
    const struct {
        const char* domain;
        bool matches;
    } domains[] = {{"example.com", true}, {"mail.example.com", true}, {"x.y.example.com", true},
        {"badexample.com", false}, {"example.com.evil", false}, {"Example.com", false}, {"b.org", false}};
    for (const auto& d : domains)
        EXPECT_EQ(sites->shouldActivateForWebDomain(d.domain), d.matches) << d.domain;

    auto apps = Mode::makeForApplications("Apps", {"org.kde.kate"});
    EXPECT_TRUE(apps->shouldActivate("org.kde.kate", std::nullopt));
    // The bundle id differs in one capital letter, and the domain cannot help since this mode
    // lists no domains.
    EXPECT_FALSE(apps->shouldActivate("org.kde.Kate", QString("example.com")));
    // One matching target is enough: the application is unknown to this mode, but the domain
    // matches. A mode with no targets at all is never activated.
    EXPECT_TRUE(sites->shouldActivate("anything", QString("mail.example.com")));
    EXPECT_FALSE(sites->shouldActivate("anything", std::nullopt));
    EXPECT_FALSE(Mode::make({.name = "None"})->shouldActivate("org.kde.kate", QString("example.com")));
}

TYPED_TEST(ToolListModeTest, ModesOrderByUseThenVoiceThenName)
{
    using Mode = typename TestFixture::Mode;
    auto used
        = [](const char* name, std::optional<QDateTime> at) { return Mode::make({.name = name, .lastUsed = at}); };
    // Modes that were used come first, the latest use in front. Among the unused, names compare by
    // character code, so "Zebra" (Z is 90) stands before "apple" (a is 97).
    QList<std::shared_ptr<Mode>> modes = {used("apple", {}), used("Zebra", {}), used("Voice", {}),
        used("week", kToolListStart.addDays(-7)), used("yesterday", kToolListStart.addDays(-1))};
    // Compares the modes, not the pointers to them, whose order would be that of their addresses.
    std::stable_sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) { return *a < *b; });
    QStringList order;
    for (const auto& m : modes)
        order.append(m->name());
    EXPECT_EQ(order, (QStringList{"yesterday", "week", "Voice", "Zebra", "apple"}));
    auto sameA = used("a", kToolListStart), sameB = used("b", kToolListStart);
    // For two used modes only the time counts. With equal times neither is less than the other,
    // whatever their names, so a stable sort leaves them as they were.
    EXPECT_FALSE(*sameA < *sameB);
    EXPECT_FALSE(*sameB < *sameA);
}

TYPED_TEST(ToolListModeTest, LanguageAndSpeechModelFallBackThroughTheSettings)
{
    using Mode = typename TestFixture::Mode;
    auto mode = Mode::make({.name = "M"});
    // Neither the mode nor the settings name a language, so the locale decides. The C locale has
    // no language to offer and ends in "en"; once the setting holds "es", it wins over the locale.
    EXPECT_EQ(mode->effectiveLanguage(this->settings, QLocale(QLocale::French)), "fr");
    EXPECT_EQ(mode->effectiveLanguage(this->settings, QLocale::c()), "en");
    this->settings.setValue(SettingsKeys::transcriptionLanguage, std::optional<QString>("es"));
    EXPECT_EQ(mode->effectiveLanguage(this->settings, QLocale(QLocale::French)), "es");
    // The language is optional, and an optional that holds an empty string is still set. It
    // therefore hides the stored "es" instead of falling back to it.
    mode->setLanguage(QString());
    EXPECT_EQ(mode->effectiveLanguage(this->settings), "") << "an empty own language counts";

    EXPECT_EQ(mode->provider(this->settings), "openai");
    EXPECT_EQ(mode->model(this->settings), "openai/gpt-4o-mini-transcribe");
    EXPECT_EQ(mode->providerDisplayName(this->settings), "OpenAI");
    // The setting takes the unqualified ModelConfig for every version, while the mode further down
    // takes the Config of its own version.
    this->settings.setValue(
        SettingsKeys::defaultSTTModelConfig, std::optional(ModelConfig("nova-3", "deepgram", ModelAccessType::direct)));
    EXPECT_EQ(mode->model(this->settings), "nova-3");
    // The mode's own config wins over the setting. Its provider is not a known one, so there is no
    // enum value for it, and the display name falls back to the plain id.
    mode->setSttModelConfig(typename TypeParam::Config("own", "somewhere", ModelAccessType::local));
    EXPECT_EQ(mode->provider(this->settings), "somewhere");
    EXPECT_EQ(mode->providerEnum(this->settings), std::nullopt);
    EXPECT_EQ(mode->providerDisplayName(this->settings), "somewhere");
    mode->setEnableStreaming(true);
    // The switch alone is not enough: with this config the mode still does not support streaming.
    EXPECT_FALSE(mode->supportsStreaming());
}

} // namespace
