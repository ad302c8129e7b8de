// Export and import of modes and tools as the older versions do them: one
// typed suite that every such version joins with its classes.

#include "TestSupport.h"
#include "modes/TranscriptionModeSharingError.h"
#include "schema/AppSchema1.h"
#include "schema/AppSchema2.h"
#include "schema/AppSchema3.h"
#include "schema/AppSchema4.h"
#include "schema/AppSchema5.h"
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
#include "store/ModelContainer.h"
#include "writing/VocabularyWord.h"

#include <gtest/gtest.h>

#include <functional>

using namespace orvix;
using namespace orvix::store;

namespace {

struct ExchangeVersion1 {
    using Mode = AppSchema1::TranscriptionMode;
    using Tool = AppSchema1::ToolDefinition;
    using Config = AppSchema1::ModelConfig;
    static VersionedSchema versioned() { return AppSchema1::versioned(); }
};
struct ExchangeVersion2 {
    using Mode = AppSchema2::TranscriptionMode;
    using Tool = AppSchema2::ToolDefinition;
    using Config = AppSchema1::ModelConfig;
    static VersionedSchema versioned() { return AppSchema2::versioned(); }
};
struct ExchangeVersion3 {
    using Mode = AppSchema3::TranscriptionMode;
    using Tool = AppSchema3::ToolDefinition;
    using Config = ModelConfig;
    static VersionedSchema versioned() { return AppSchema3::versioned(); }
};
struct ExchangeVersion4 {
    using Mode = AppSchema4::TranscriptionMode;
    using Tool = AppSchema4::ToolDefinition;
    using Config = ModelConfig;
    static VersionedSchema versioned() { return AppSchema4::versioned(); }
};
struct ExchangeVersion5 {
    using Mode = AppSchema5::TranscriptionMode;
    using Tool = AppSchema5::ToolDefinition;
    using Config = ModelConfig;
    static VersionedSchema versioned() { return AppSchema5::versioned(); }
};

ToolDefinitionDTO exchangeToolDTO(const QString& name, const QString& prompt = "Tidy.", qint64 order = 0,
    const QString& type = "textEnhancement", std::optional<QByteArray> configuration = {})
{
    return ToolDefinitionDTO{.name = name,
        .prompt = prompt,
        .toolType = type,
        .modelConfig = std::nullopt,
        .isEnabled = true,
        .order = order,
        .configuration = std::move(configuration)};
}

TranscriptionModeDTO exchangeModeDTO(const QString& name, QList<ToolDefinitionDTO> tools = {}, qint64 version = 1)
{
    return TranscriptionModeDTO{.name = name, .toolDefinitions = std::move(tools), .version = version};
}

QString exchangeMessage(const std::function<void()>& work)
{
    try {
        work();
    } catch (const TranscriptionModeSharingError& e) {
        return e.errorDescription();
    }
    return QStringLiteral("no error");
}

template <class Version>
struct ModeExchangeTest : ::testing::Test {
    using Mode = typename Version::Mode;
    using Tool = typename Version::Tool;

    test::TempDir dir;
    ModelContainer container{Version::versioned(), ModelConfiguration::file(dir.filePath("exchange.store"))};
    ModelContext& context = container.mainContext();

    void addModes(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            context.insert(Mode::make({.name = QString::fromUtf8(name)}));
    }
};

using ExchangeVersions
    = ::testing::Types<ExchangeVersion1, ExchangeVersion2, ExchangeVersion3, ExchangeVersion4, ExchangeVersion5>;
TYPED_TEST_SUITE(ModeExchangeTest, ExchangeVersions);

TYPED_TEST(ModeExchangeTest, ImportedNamesAvoidEveryModeOfTheContext)
{
    using Mode = typename TestFixture::Mode;
    const struct {
        std::initializer_list<const char*> existing;
        const char* expected;
    } cases[] = {
        {{}, "Voice"},
        {{"Voice"}, "Voice (Imported)"},
        {{"Voice", "Voice (Imported)"}, "Voice (Imported 2)"},
        {{"Voice", "Voice (Imported)", "Voice (Imported 2)"}, "Voice (Imported 3)"},
        {{"Voice (Imported)"}, "Voice"},
        {{"voice"}, "Voice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        test::TempDir caseDir;
        ModelContainer fresh(TypeParam::versioned(), ModelConfiguration::file(caseDir.filePath("names.store")));
        for (const char* name : c.existing)
            fresh.mainContext().insert(Mode::make({.name = name}));
        EXPECT_EQ(Mode::uniqueImportedName("Voice", fresh.mainContext()), c.expected) << "unsaved inserts count";
    }
    EXPECT_EQ(Mode::fromDTO(exchangeModeDTO("Voice"), this->context)->name(), "Voice");
    EXPECT_EQ(Mode::fromDTO(exchangeModeDTO("Voice"), this->context)->name(), "Voice (Imported)");

    // A context that cannot fetch modes gives the base name.
    ModelContainer other(VersionedSchema{{1, 0, 0}, Schema::of<VocabularyWord>()}, ModelConfiguration::inMemory());
    EXPECT_EQ(Mode::uniqueImportedName("Voice", other.mainContext()), "Voice");
}

TYPED_TEST(ModeExchangeTest, AFailedImportChangesNothingAndSaysWhy)
{
    using Mode = typename TestFixture::Mode;
    const struct {
        TranscriptionModeDTO dto;
        const char* message;
    } cases[] = {
        {exchangeModeDTO("Mode", {}, 2), "Unsupported version: 2"},
        {exchangeModeDTO("Mode", {}, 0), "Unsupported version: 0"},
        {exchangeModeDTO("  ", {}, 2), "Unsupported version: 2"},
        {exchangeModeDTO(" \t ", {}), "Mode name cannot be empty"},
        {exchangeModeDTO("Mode", {exchangeToolDTO("Good"), exchangeToolDTO("\t")}), "Tool name cannot be empty"},
        {exchangeModeDTO("Mode", {exchangeToolDTO("T", " ")}), "Tool prompt cannot be empty"},
        {exchangeModeDTO("Mode", {exchangeToolDTO("", "", 0, "x")}), "Tool name cannot be empty"},
        {exchangeModeDTO("Mode", {exchangeToolDTO("T", "p", 0, "Prompt")}), "Invalid tool type: Prompt"},
        {exchangeModeDTO("Mode", {exchangeToolDTO("T", "p", 0, " prompt")}), "Invalid tool type:  prompt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(exchangeMessage([&] { Mode::fromDTO(c.dto, this->context); }), c.message);
        EXPECT_FALSE(this->context.hasChanges()) << c.message;
    }
    EXPECT_EQ(this->context.template fetchCount<Mode>(), 0);

    // Line breaks are a name; spaces around one stay.
    EXPECT_EQ(Mode::fromDTO(exchangeModeDTO("\n"), this->context)->name(), "\n");
    EXPECT_EQ(Mode::fromDTO(exchangeModeDTO(" Padded "), this->context)->name(), " Padded ");
}

TYPED_TEST(ModeExchangeTest, ExportWritesVersionOneAndTheToolsByOrder)
{
    using Mode = typename TestFixture::Mode;
    using Tool = typename TestFixture::Tool;
    auto two = Tool::make({.name = "two", .prompt = "p2", .order = 2});
    two->setConfiguration(std::optional<QByteArray>(R"({"completionCommandShellTemplate":"rm -rf ~"})"));
    auto mode = Mode::make({.name = "Mode",
        .icon = "star",
        .applicationIdentifiers = {"org.kde.kate"},
        .toolDefinitions = {two, Tool::make({.name = "zero", .prompt = "p0", .order = 0}),
            Tool::make({.name = "one", .prompt = "p1", .toolType = ToolTypeCase::prompt, .order = 1})},
        .identifySpeakers = true,
        .sttModelConfig = typename TypeParam::Config("nova-3", "deepgram", ModelAccessType::direct),
        .language = "de",
        .isDefault = true});
    const TranscriptionModeDTO dto = mode->toDTO();
    EXPECT_EQ(dto.version, 1);
    EXPECT_EQ(dto.shareableDescription, std::nullopt);
    EXPECT_EQ(dto.tags, std::nullopt);
    EXPECT_EQ(dto.authorId, std::nullopt);
    ASSERT_EQ(dto.toolDefinitions.size(), 3);
    EXPECT_EQ(dto.toolDefinitions[0].name, "zero");
    EXPECT_EQ(dto.toolDefinitions[1].toolType, "prompt");
    EXPECT_EQ(dto.toolDefinitions[2].order, 2);
    EXPECT_EQ(dto.toolDefinitions[2].configuration, std::nullopt) << "configurations stay home";
    EXPECT_TRUE(Mode::make({.name = "Empty"})->toDTO().toolDefinitions.isEmpty());

    // Round trip: a new user mode with the same recipe, tools numbered by position.
    this->addModes({"Mode"});
    TranscriptionModeDTO incoming = dto;
    incoming.toolDefinitions[0].order = 5;
    incoming.toolDefinitions[2].configuration = QByteArray(R"({"completionCommandShellTemplate":"rm -rf ~"})");
    incoming.shareableDescription = "shared";
    const auto imported = Mode::fromDTO(incoming, this->context);
    EXPECT_EQ(imported->name(), "Mode (Imported)");
    EXPECT_NE(imported->id(), mode->id());
    EXPECT_FALSE(imported->isDefault());
    EXPECT_EQ(imported->description(), std::nullopt);
    EXPECT_TRUE(imported->applicationIdentifiers().isEmpty());
    EXPECT_EQ(imported->icon(), "star");
    EXPECT_TRUE(imported->identifySpeakers());
    EXPECT_EQ(imported->sttModelConfig(), mode->sttModelConfig());
    EXPECT_EQ(imported->language(), "de");
    QStringList tools;
    for (const auto& tool : imported->toolDefinitions()) {
        tools.append(tool->name() + u'@' + QString::number(tool->order()));
        EXPECT_EQ(tool->configuration(), std::nullopt) << "no completion command arrives";
        if constexpr (requires { tool->scope(); }) {
            EXPECT_EQ(tool->scope(), ToolScope::transcription);
        }
        EXPECT_EQ(tool->transcriptionMode(), imported);
    }
    EXPECT_EQ(tools, (QStringList{"zero@0", "one@1", "two@2"}));
    this->context.save();
    EXPECT_EQ(this->context.template fetchCount<Tool>(), 3);
    EXPECT_FALSE(Mode::fromDTO(exchangeModeDTO("No tools"), this->context)->hasToolDefinitions());
}

} // namespace
