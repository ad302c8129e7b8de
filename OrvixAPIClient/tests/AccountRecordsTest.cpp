/*
 * Pins the JSON form of the account, device, sign-in and error records in both directions. The
 * tests first read and write bodies that should work, then check for each bad body the kind of
 * error and the path of the key it names, and last make sure that records holding secrets cannot
 * be printed. Throughout, an absent optional field differs from one holding false, zero or empty
 * text, and only the absent one is left out when writing. The aliases shorten the long model
 * names; the template helpers take the record type as their argument, so each case is only JSON
 * text and an expected outcome.
 */
#include "Models/GithubComAudioTranscriptionBackendInternalModelsAuthResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDevice.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsErrorResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsTokenResponse.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsUser.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsUserCreateParams.h"
#include "Models/GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams.h"
#include "Models/InternalServerLoginRequest.h"
#include "Models/InternalServerRefreshRequest.h"
#include "Models/InternalServerRegisterRequest.h"
#include "Models/InternalServerTokenResponse.h"
#include "WireRecordTesting.h"

#include <QDebug>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

using namespace orvix;
using AuthResponse = GithubComAudioTranscriptionBackendInternalModelsAuthResponse;
using Device = GithubComAudioTranscriptionBackendInternalModelsDevice;
using DeviceCreateParams = GithubComAudioTranscriptionBackendInternalModelsDeviceCreateParams;
using DeviceLinkParams = GithubComAudioTranscriptionBackendInternalModelsDeviceLinkParams;
using DeviceLinkResponse = GithubComAudioTranscriptionBackendInternalModelsDeviceLinkResponse;
using DeviceRegistrationParams = GithubComAudioTranscriptionBackendInternalModelsDeviceRegistrationParams;
using DeviceRotateSecretParams = GithubComAudioTranscriptionBackendInternalModelsDeviceRotateSecretParams;
using DeviceUpdateParams = GithubComAudioTranscriptionBackendInternalModelsDeviceUpdateParams;
using BackendErrorResponse = GithubComAudioTranscriptionBackendInternalModelsErrorResponse;
using LinkCodeGenerateResponse = GithubComAudioTranscriptionBackendInternalModelsLinkCodeGenerateResponse;
using LinkCodeRedeemParams = GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemParams;
using LinkCodeRedeemResponse = GithubComAudioTranscriptionBackendInternalModelsLinkCodeRedeemResponse;
using MagicLinkRequest = GithubComAudioTranscriptionBackendInternalModelsMagicLinkRequest;
using MagicLinkResponse = GithubComAudioTranscriptionBackendInternalModelsMagicLinkResponse;
using MagicLinkVerifyRequest = GithubComAudioTranscriptionBackendInternalModelsMagicLinkVerifyRequest;
using SessionTokenResponse = GithubComAudioTranscriptionBackendInternalModelsSessionTokenResponse;
using BackendTokenResponse = GithubComAudioTranscriptionBackendInternalModelsTokenResponse;
using BackendUser = GithubComAudioTranscriptionBackendInternalModelsUser;
using UserCreateParams = GithubComAudioTranscriptionBackendInternalModelsUserCreateParams;
using UserUpdateParams = GithubComAudioTranscriptionBackendInternalModelsUserUpdateParams;
using Kind = DecodingError::Kind;
using test::jsonObject;

// Each record here accepts an empty object, so none of its fields is required. A field made
// required by mistake would fail on its "{}" case.
TEST(AccountRecords, RecordsWithoutRequiredFieldsReadEmptyObjectsAndWriteThemBack)
{
    EXPECT_EQ(decodeJson<SessionTokenResponse>("{}"), SessionTokenResponse{});
    // For an optional field null reads like a missing key. Keys match by exact case, so Expires_In
    // does not fill expires_in, and the unknown key x is ignored without an error.
    EXPECT_EQ(decodeJson<SessionTokenResponse>(R"({"access_token":null,"expires_in":null,"Expires_In":5,"x":1})"),
        SessionTokenResponse{});
    test::expectRoundTrips<SessionTokenResponse>({"{}", R"({"access_token":"t","expires_in":3600,
        "refresh_threshold":300,"token_type":"Bearer"})"});
    test::expectRoundTrips<InternalServerTokenResponse>({"{}"});
    // Values differ from key to key so that two swapped fields would show. The false and the
    // fraction 61.5 must survive as they are, not be dropped or rounded.
    test::expectRoundTrips<BackendUser>({"{}", R"({"created_at":"c","deleted_at":"d","email":"e","first_seen":"f",
        "has_started_first_recording":false,"id":"i","llm_action_count":1,"llm_input_tokens":2,"llm_output_tokens":3,
        "llm_total_tokens":5,"total_transcription_time":61.5,"transcribed_wpm":42,"transcription_word_count":900,
        "updated_at":"u"})"});
    // Time fields are plain text in this record: "whenever" is accepted, and the six fractional
    // digits of revoked_at come back untouched. Parsing them as dates on the way would break this
    // case.
    test::expectRoundTrips<Device>({"{}", R"({"activated_at":"a","app_version":"1.2","created_at":"c",
        "device_id":"D","id":"i","last_auth_at":"l","last_seen_at":"s","model":"x86_64","os_version":"Debian 12",
        "platform":"Linux","revoked":false,"revoked_at":"2026-12-17T09:40:00.123456Z","revoked_reason":"lost",
        "secret_rotated_at":"whenever","updated_at":"u","user_id":"U"})"});
    test::expectRoundTrips<DeviceCreateParams>({"{}"});
    test::expectRoundTrips<DeviceUpdateParams>({"{}", R"({"app_version":"2","last_seen_at":"n","os_version":"o"})"});
    test::expectRoundTrips<DeviceLinkResponse>({"{}", R"({"merged_user_id":"U","message":"m","success":true})"});
    test::expectRoundTrips<LinkCodeGenerateResponse>({"{}", R"({"code":"K7Q2","expires_at":"e","expires_in":600})"});
    test::expectRoundTrips<LinkCodeRedeemResponse>({"{}"});
    // The nested user follows its own rules, so an object with only an id is enough and is written
    // back without further keys.
    test::expectRoundTrips<AuthResponse>({"{}", R"({"expires_at":"e","refresh_token":"r","token":"t",
        "user":{"id":"U"}})"});
    // The expiry is an integer in this record, whereas AuthResponse above carries text under the
    // same key.
    test::expectRoundTrips<MagicLinkResponse>({"{}", R"({"expires_at":1734430000,"message":"sent",
        "session_id":"s","success":true})"});
    // A null object or boolean also reads as absent: there is no empty user and no false in its
    // place.
    EXPECT_EQ(decodeJson<AuthResponse>(R"({"user":null})"), AuthResponse{});
    EXPECT_EQ(decodeJson<Device>(R"({"revoked":null})"), Device{});

    // Absent and false differ, and only a present value is written.
    const LinkCodeRedeemResponse absent{};
    // Designated initializers name just the fields under test; the others keep their defaults,
    // which for optional fields means absent.
    const LinkCodeRedeemResponse unsuccessful{.success = false};
    EXPECT_NE(absent, unsuccessful);
    // Hash functions may collide in general, but these two must not, or the hash would be ignoring
    // whether the field is present.
    EXPECT_NE(qHash(absent), qHash(unsuccessful));
    test::expectWrites(unsuccessful, R"({"success":false})");
}

// These are mostly bodies the client sends, so the exact key spelling matters: refreshToken in C++
// has to come out as refresh_token.
TEST(AccountRecords, BodiesWriteEveryRequiredKeyAndOnlyThePresentOptionalOnes)
{
    // Empty text in a required field is still written; the record does not check its content.
    test::expectWrites(InternalServerLoginRequest{.email = "", .password = ""}, R"({"email":"","password":""})");
    test::expectWrites(InternalServerRefreshRequest{.refreshToken = "r"}, R"({"refresh_token":"r"})");
    test::expectWrites(InternalServerRegisterRequest{.email = "a@b.c", .name = "A", .password = "p"},
        R"({"email":"a@b.c","name":"A","password":"p"})");
    // The fields left out here are optional and must not appear as null.
    test::expectWrites(SessionTokenResponse{.accessToken = "t"}, R"({"access_token":"t"})");
    // Zeros and false are present values, so all six keys are written. Leaving out values equal to
    // a type's default would lose them.
    test::expectWrites(UserCreateParams{.firstSeen = "2026-12-17T09:40:00Z",
                           .hasStartedFirstRecording = false,
                           .id = "2F1E7C3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B",
                           .totalTranscriptionTime = 0,
                           .transcribedWpm = 0,
                           .transcriptionWordCount = 0},
        R"({"first_seen":"2026-12-17T09:40:00Z","has_started_first_recording":false,
            "id":"2F1E7C3A-0B4D-4E5F-8A9B-0C1D2E3F4A5B","total_transcription_time":0,"transcribed_wpm":0,
            "transcription_word_count":0})");
    // Only the changed field goes out. A false here must reach the body, as it is the whole
    // content of the update.
    test::expectWrites(UserUpdateParams{.hasStartedFirstRecording = false}, R"({"has_started_first_recording":false})");
    test::expectWrites(DeviceCreateParams{.deviceId = "D"}, R"({"device_id":"D"})");
    // All eight fields are set, and the empty model still gets its key.
    test::expectWrites(DeviceRegistrationParams{.appVersion = "Unknown",
                           .clientSecret = "s",
                           .deviceId = "D",
                           .id = "I",
                           .model = "",
                           .osVersion = "Debian GNU/Linux 12",
                           .platform = "Linux",
                           .userId = "U"},
        R"({"app_version":"Unknown","client_secret":"s","device_id":"D","id":"I","model":"",
            "os_version":"Debian GNU/Linux 12","platform":"Linux","user_id":"U"})");
    test::expectWrites(
        DeviceRotateSecretParams{.newSecret = "n", .oldSecret = "o"}, R"({"new_secret":"n","old_secret":"o"})");
    // The timestamp is written as a JSON number, not as text.
    test::expectWrites(DeviceLinkParams{.targetSecret = "s", .targetUserId = "U", .timestamp = 1734430000},
        R"({"target_secret":"s","target_user_id":"U","timestamp":1734430000})");
    test::expectWrites(LinkCodeRedeemParams{.code = "K7Q2"}, R"({"code":"K7Q2"})");
    test::expectWrites(MagicLinkVerifyRequest{.token = "t"}, R"({"token":"t"})");
    test::expectWrites(MagicLinkRequest{.email = "a@b.c"}, R"({"email":"a@b.c"})");
    // Metadata is free-form JSON and passes through unchanged, with its integer, fraction,
    // boolean, list and empty object. Its inner null is kept as well, unlike a null in an optional
    // field of a record, which reads as absent.
    test::expectWrites(MagicLinkRequest{.email = "a@b.c",
                           .metadata = jsonObject(R"({"n":1,"f":1.5,"b":false,"z":null,"l":[1],"o":{}})"),
                           .redirectUrl = "orvix://signed-in"},
        R"({"email":"a@b.c","metadata":{"n":1,"f":1.5,"b":false,"z":null,"l":[1],"o":{}},
            "redirect_url":"orvix://signed-in"})");
}

// The error kinds split by cause: keyNotFound for a missing required key, valueNotFound for null
// in one, typeMismatch for the wrong JSON type, and dataCorrupted for the right type with a value
// the field cannot hold.
TEST(AccountRecords, ReadsFailOnMissingRequiredKeysAndWrongTypes)
{
    // An error at the top level has an empty path. The text "3600" is not converted to a number,
    // and 3600.5 is a number but not a whole one, so the two fail with different kinds.
    test::expectDecodingFailures<SessionTokenResponse>({
        {R"([])", Kind::typeMismatch, ""},
        {R"({"expires_in":"3600"})", Kind::typeMismatch, "expires_in"},
        {R"({"expires_in":3600.5})", Kind::dataCorrupted, "expires_in"},
        {R"({"access_token":42})", Kind::typeMismatch, "access_token"},
    });
    // Unlike SessionTokenResponse, this record requires its fields, apart from the refresh token
    // checked below. Each body breaks one key only, so the expected path is unambiguous.
    test::expectDecodingFailures<BackendTokenResponse>({
        {R"({"access_token":"a","expires_in":1,"token_type":"Bearer"})", Kind::keyNotFound, "expires_at"},
        {R"({"access_token":"a","expires_at":"e","token_type":"Bearer"})", Kind::keyNotFound, "expires_in"},
        {R"({"access_token":"a","expires_at":"e","expires_in":1,"token_type":null})", Kind::valueNotFound,
            "token_type"},
    });
    // The refresh token alone may be missing, and then it is absent, not empty text.
    EXPECT_EQ(decodeJson<BackendTokenResponse>(R"({"access_token":"a","expires_at":"e","expires_in":1,
        "token_type":"Bearer"})")
                  .refreshToken,
        std::nullopt);
    test::expectDecodingFailures<InternalServerLoginRequest>({{R"({"email":"e"})", Kind::keyNotFound, "password"}});
    test::expectDecodingFailures<InternalServerRegisterRequest>(
        {{R"({"email":"e","password":"p"})", Kind::keyNotFound, "name"}});
    // The C++ field name is no substitute for the JSON key: refreshToken counts as unknown, and
    // refresh_token is reported missing.
    test::expectDecodingFailures<InternalServerRefreshRequest>(
        {{R"({"refreshToken":"r"})", Kind::keyNotFound, "refresh_token"}});
    // The number 1 does not pass for true, and a count has to be whole, so 10.5 is refused instead
    // of cut to 10.
    test::expectDecodingFailures<BackendUser>({
        {R"({"has_started_first_recording":1})", Kind::typeMismatch, "has_started_first_recording"},
        {R"({"transcription_word_count":10.5})", Kind::dataCorrupted, "transcription_word_count"},
    });
    // A whole number is fine where a double is expected: 42 reads as 42.0.
    EXPECT_EQ(decodeJson<BackendUser>(R"({"transcribed_wpm":42})").transcribedWpm, 42.0);
    test::expectDecodingFailures<Device>({{R"({"revoked":"false"})", Kind::typeMismatch, "revoked"}});
    // Each body holds seven of the eight keys and leaves out just the one named in the error.
    test::expectDecodingFailures<DeviceRegistrationParams>({
        {R"({"app_version":"a","client_secret":"s","device_id":"d","id":"i","model":"m","os_version":"o",
            "platform":"p"})",
            Kind::keyNotFound, "user_id"},
        {R"({"app_version":"a","device_id":"d","id":"i","model":"m","os_version":"o","platform":"p",
            "user_id":"u"})",
            Kind::keyNotFound, "client_secret"},
    });
    // The three ways to fail for one integer key: missing, fractional, and sent as text.
    test::expectDecodingFailures<DeviceLinkParams>({
        {R"({"target_secret":"s","target_user_id":"u"})", Kind::keyNotFound, "timestamp"},
        {R"({"target_secret":"s","target_user_id":"u","timestamp":1.5})", Kind::dataCorrupted, "timestamp"},
        {R"({"target_secret":"s","target_user_id":"u","timestamp":"1734430000"})", Kind::typeMismatch, "timestamp"},
    });
    // What counts is the value and not its spelling: 1.0 has no fractional part and reads as 1,
    // while 1.5 above fails.
    EXPECT_EQ(
        decodeJson<DeviceLinkParams>(R"({"target_secret":"s","target_user_id":"u","timestamp":1.0})").timestamp, 1);
    test::expectDecodingFailures<DeviceRotateSecretParams>(
        {{R"({"new_secret":"n"})", Kind::keyNotFound, "old_secret"}});
    test::expectDecodingFailures<LinkCodeRedeemParams>({{R"({})", Kind::keyNotFound, "code"}});
    test::expectDecodingFailures<LinkCodeGenerateResponse>(
        {{R"({"expires_in":"600"})", Kind::typeMismatch, "expires_in"}});
    // The key is there but null, so the error is valueNotFound, where the empty object above gave
    // keyNotFound.
    test::expectDecodingFailures<MagicLinkVerifyRequest>({{R"({"token":null})", Kind::valueNotFound, "token"}});
    // Metadata may be left out, but when present it has to be an object; a list is not accepted.
    test::expectDecodingFailures<MagicLinkRequest>({
        {R"({"redirect_url":"r"})", Kind::keyNotFound, "email"},
        {R"({"email":"e","metadata":[]})", Kind::typeMismatch, "metadata"},
    });
    // The two expiry fields differ in type: one body reads as a link answer and fails as a sign-in answer.
    const char* integerExpiry = R"({"expires_at":1734430000})";
    EXPECT_EQ(decodeJson<MagicLinkResponse>(integerExpiry).expiresAt, 1734430000);
    // Errors inside a nested record carry the outer key first, so a bad field of the user is
    // reported as user.has_started_first_recording. A user that is no object at all is reported
    // under its own key.
    test::expectDecodingFailures<AuthResponse>({
        {integerExpiry, Kind::typeMismatch, "expires_at"},
        {R"({"user":{"has_started_first_recording":"yes"}})", Kind::typeMismatch, "user.has_started_first_recording"},
        {R"({"user":[]})", Kind::typeMismatch, "user"},
    });
}

// Strict here means that a reason outside the known set fails the whole body, and does not read as
// absent. Adding a reason therefore means extending both the model and the list at the end of this
// test.
TEST(AccountRecords, TheBackendErrorBodyReadsItsReasonStrictly)
{
    const auto conflict = decodeJson<BackendErrorResponse>(R"({"code":403,"message":"m","type":"device_id_conflict"})");
    EXPECT_EQ(conflict.type, BackendErrorResponse::ModelType::deviceIdConflict);
    EXPECT_EQ(conflict.metadata, std::nullopt);
    // A null reason is allowed and reads as absent, although an unknown text is not.
    EXPECT_EQ(decodeJson<BackendErrorResponse>(R"({"code":403,"message":"m","type":null})").type, std::nullopt);
    // Metadata here maps keys to text, and an entry with empty text is kept.
    test::expectRoundTrips<BackendErrorResponse>({R"({"code":401,"message":"expired","type":"token_expired",
        "metadata":{"device_id":"D","hint":""}})"});

    // Metadata values must be text, so the number 3 fails with the entry's key in the path. A null
    // entry fails as typeMismatch too; it is neither skipped nor reported as valueNotFound.
    // Reasons match by exact case, so Token_Expired is as unknown as rate_limited.
    test::expectDecodingFailures<BackendErrorResponse>({
        {R"({"message":"m"})", Kind::keyNotFound, "code"},
        {R"({"code":403})", Kind::keyNotFound, "message"},
        {R"({"code":"403","message":"m"})", Kind::typeMismatch, "code"},
        {R"({"code":403.5,"message":"m"})", Kind::dataCorrupted, "code"},
        {R"({"code":403,"message":"m","metadata":{"attempts":3}})", Kind::typeMismatch, "metadata.attempts"},
        {R"({"code":403,"message":"m","metadata":{"a":null}})", Kind::typeMismatch, "metadata.a"},
        {R"({"code":403,"message":"m","type":"Token_Expired"})", Kind::dataCorrupted, "type"},
        {R"({"code":403,"message":"m","type":"rate_limited"})", Kind::dataCorrupted, "type"},
    });
    // Collects the raw texts in the order of allCases(). The list comparison is ordered, so
    // adding, renaming or moving a case fails here.
    QStringList raw;
    for (const auto type : BackendErrorResponse::ModelType::allCases())
        raw.append(type.rawValue());
    EXPECT_EQ(raw, (QStringList{"device_revoked", "device_id_conflict", "token_expired", "token_invalid"}));
}

TEST(AccountRecords, NumbersWithoutAJsonFormFailToEncode)
{
    for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        try {
            toJson(UserCreateParams{.transcribedWpm = bad});
            // Reached only when nothing was thrown; without this line a successful encoding would
            // pass unnoticed.
            ADD_FAILURE() << "encoded " << bad;
        } catch (const EncodingError& error) {
            // The path holds the JSON key, not the C++ name transcribedWpm, and has a single part
            // because the field sits at the top level.
            EXPECT_EQ(error.codingPath, QStringList{"transcribed_wpm"});
        }
    }
}

namespace {

// Holds when writing a T to QDebug compiles. The expression is only checked for validity and never
// run, so a type without the operator gives false, not a build error.
template <class T>
concept QDebugPrintable = requires(QDebug debug, const T& value)
{
    debug << value;
};
// The same test for standard streams, which GoogleTest uses to print a value when it can.
template <class T>
concept StreamPrintable = requires(std::ostream& stream, const T& value)
{
    stream << value;
};

// The checks themselves can see a print where there is one.
static_assert(QDebugPrintable<QString> && StreamPrintable<std::string>);

// Guards a record twice: the build breaks if someone adds a print operator for it, and the run
// fails if GoogleTest's own printing shows the secret.
template <class T>
void expectNoPrintedSecret(const T& record, const char* secret)
{
    // Both operators have to be missing, hence two negations joined by &&; one operator alone is
    // enough to stop the build.
    static_assert(!QDebugPrintable<T> && !StreamPrintable<T>, "a record carrying a secret must have no print");
    // What a failed expectation would print of it.
    EXPECT_EQ(::testing::PrintToString(record).find(secret), std::string::npos) << secret;
}

} // namespace

// A new record with a password, token or secret belongs in this list, since nothing here finds
// such types by itself.
TEST(AccountRecords, RecordsCarryingSecretsHaveNoPrint)
{
    // Long enough to live outside the string object, as real secrets do.
    const char* text = "s3cret-0123456789-abcdefghij-KLMNOPQRST";
    // The record holds a QString, while the search in the printed std::string needs 8-bit text, so
    // both forms of the same ASCII secret are kept.
    const QString secret = QString::fromLatin1(text);
    expectNoPrintedSecret(InternalServerLoginRequest{.email = "a@b.c", .password = secret}, text);
    expectNoPrintedSecret(InternalServerRegisterRequest{.email = "a@b.c", .name = "A", .password = secret}, text);
    expectNoPrintedSecret(InternalServerRefreshRequest{.refreshToken = secret}, text);
    // Where a record has two secret fields, both get the same text, so a single search covers
    // them.
    expectNoPrintedSecret(InternalServerTokenResponse{.accessToken = secret, .refreshToken = secret}, text);
    expectNoPrintedSecret(SessionTokenResponse{.accessToken = secret}, text);
    // The remaining required fields are filled with values that do not contain the secret, so a
    // match can only come from the field under test.
    expectNoPrintedSecret(
        BackendTokenResponse{.accessToken = secret, .expiresAt = "", .expiresIn = 1, .tokenType = "Bearer"}, text);
    expectNoPrintedSecret(AuthResponse{.refreshToken = secret, .token = secret}, text);
    expectNoPrintedSecret(MagicLinkVerifyRequest{.token = secret}, text);
    expectNoPrintedSecret(DeviceCreateParams{.clientSecret = secret}, text);
    expectNoPrintedSecret(DeviceRegistrationParams{.appVersion = "1",
                              .clientSecret = secret,
                              .deviceId = "D",
                              .id = "I",
                              .model = "M",
                              .osVersion = "O",
                              .platform = "Linux",
                              .userId = "U"},
        text);
    expectNoPrintedSecret(DeviceRotateSecretParams{.newSecret = secret, .oldSecret = secret}, text);
    expectNoPrintedSecret(DeviceLinkParams{.targetSecret = secret, .targetUserId = "U", .timestamp = 1}, text);
}
