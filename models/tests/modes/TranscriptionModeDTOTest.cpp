/*
 * Checks the JSON form in which modes and tools are passed on: unset optional values are left out,
 * required keys must be present with the right type, and unknown keys are ignored. Full objects
 * are encoded and decoded again, while the failure cases start from a valid object and spoil one
 * key at a time.
 */
#include "modes/TranscriptionModeDTO.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Text that does not parse gives an empty object rather than an error, so a typing slip in a
// test's JSON shows up as missing keys.
QJsonObject objectOf(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

// Holds every required key and none of the optional ones, so removing any single key must make
// decoding fail.
const char* minimalMode = R"({"name":"Notes","toolDefinitions":[],"recordDeviceOutput":false,
                              "identifySpeakers":true,"enableStreaming":false,"version":1})";

} // namespace

TEST(TranscriptionModeDTO, WritesOptionalKeysOnlyWhenSetAndReadsThemBack)
{
    const TranscriptionModeDTO bare{.name = "Plain", .toolDefinitions = {}, .version = 2};
    const QJsonObject written = objectOf(encodeJson(bare));
    const QStringList keys = written.keys();
    // Compared as sets, because the order of keys does not matter. The three flags were not set
    // above and must be written all the same.
    EXPECT_EQ(QSet<QString>(keys.begin(), keys.end()),
        (QSet<QString>{
            "name", "toolDefinitions", "recordDeviceOutput", "identifySpeakers", "enableStreaming", "version"}));
    EXPECT_TRUE(written.value("toolDefinitions").isArray());

    // The configuration is given with its length, 26, because the bytes contain a zero at which a
    // plain C string would end: 23 of JSON text, the zero, 0xff and the literal's own closing
    // zero.
    const TranscriptionModeDTO full{.name = "Meeting",
        .icon = "person.2.wave.2",
        .toolDefinitions = {ToolDefinitionDTO{.name = "Formatter",
            .prompt = "Summarize",
            .toolType = "textEnhancement",
            .modelConfig = ModelConfig("m", "openai", ModelAccessType::direct),
            .isEnabled = false,
            .order = 3,
            .configuration = QByteArray("{\"kind\":\"customPrompt\"}\0\xff", 26)}},
        .recordDeviceOutput = true,
        .identifySpeakers = true,
        .sttModelConfig = ModelConfig("deepgram/nova-3", "deepgram", ModelAccessType::serverMediated),
        .enableStreaming = true,
        .language = "de",
        .version = 2,
        .shareableDescription = "For standups",
        .tags = QStringList{"work"},
        .authorId = "a-1"};
    EXPECT_EQ(decodeJson<TranscriptionModeDTO>(encodeJson(full)), full);
    // Raw bytes travel as the coder's Base64 text.
    EXPECT_TRUE(objectOf(encodeJson(full.toolDefinitions.first())).value("configuration").isString());
}

TEST(TranscriptionModeDTO, DecodingRequiresTheRequiredKeysAndIgnoresTheRest)
{
    const auto dto = decodeJson<TranscriptionModeDTO>(
        QByteArray(R"({"name":"Notes","icon":null,"toolDefinitions":[],"recordDeviceOutput":false,
                      "identifySpeakers":true,"enableStreaming":false,"version":1,"colour":"red"})"));
    EXPECT_EQ(dto.name, "Notes");
    EXPECT_FALSE(dto.icon);
    EXPECT_TRUE(dto.identifySpeakers);
    EXPECT_EQ(dto.version, 1);

    for (const char* key :
        {"name", "toolDefinitions", "recordDeviceOutput", "identifySpeakers", "enableStreaming", "version"}) {
        // Starts from a fresh copy each time, so exactly one key is missing and the failure
        // belongs to it.
        QJsonObject object = objectOf(minimalMode);
        object.remove(QLatin1String(key));
        EXPECT_THROW(fromJson<TranscriptionModeDTO>(object), DecodingError) << key;
    }
    QJsonObject wrongType = objectOf(minimalMode);
    // A number written as text is refused, not converted.
    wrongType.insert("version", "2");
    EXPECT_THROW(fromJson<TranscriptionModeDTO>(wrongType), DecodingError);

    const QJsonObject tool = objectOf(R"({"name":"T","prompt":"P","toolType":"prompt","isEnabled":true,"order":0})");
    // Decoding the whole tool first proves that the failures below come from the removed key and
    // not from the sample.
    EXPECT_NO_THROW(fromJson<ToolDefinitionDTO>(tool));
    for (const char* key : {"name", "prompt", "toolType", "isEnabled", "order"}) {
        QJsonObject missing = tool;
        missing.remove(QLatin1String(key));
        EXPECT_THROW(fromJson<ToolDefinitionDTO>(missing), DecodingError) << key;
    }
}
