/*
 * Runs DeepgramService against a scripted loopback server and checks both directions: the request
 * it sends and how it turns the answer, or the lack of one, into a result or a typed error. A test
 * sets the reply with answer(), awaits a call, then reads server.requests() and, for failures, the
 * collected reports. The server, keys and reports are shared by the calls within a test, so
 * request indexes run on from call to call and reports are cleared between cases. Tests that empty
 * the key store do so last, because later calls would stop at the missing key.
 */
#include "speechtotext/DeepgramService.h"
#include "TransportError.h"
#include "languagemodels/DirectProviderError.h"

#include "AwaitWithin.h"
#include "ProviderServiceFixture.h"
#include "TestSupport.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace orvix;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;

namespace {

// One channel with one alternative and two words: the transcript gives the expected text, and the
// two entries in words give the expected word count of 2.
const char* const deepgramServiceAnswer = R"({"results": {"channels": [{"alternatives": [
    {"transcript": "hello world", "confidence": 0.93,
     "words": [{"word": "hello", "start": 0, "end": 0.4, "confidence": 0.9},
               {"word": "world", "start": 0.5, "end": 0.9, "confidence": 0.96}]}]}]}})";

// Binds the shared provider fixture to the Deepgram key slot. The key text given here is the one
// the authorization checks expect after "Token ".
class DeepgramServiceFixture : public test::ProviderServiceFixture {
protected:
    DeepgramServiceFixture()
        : ProviderServiceFixture(QStringLiteral("com.brentavox.orvix.DeepgramService"),
            AIProvider::Configurable::deepgram, QStringLiteral("dg-secret"))
    {
    }

    // One value sets both time-outs, so a test that wants a quick time-out need not know which of
    // them governs the call. The default size limit is 2000 * 1024 * 1024 bytes, far above the
    // audio used here; only the size test lowers it.
    DeepgramService service(std::chrono::milliseconds timeout = 20s, qint64 maxAudioBytes = 2'097'152'000)
    {
        return DeepgramService(session, keys,
            {.baseURL = baseURL(),
                .transcriptionTimeout = timeout,
                .requestTimeout = timeout,
                .maxAudioBytes = maxAudioBytes});
    }
    // The model stays unset on purpose: the service then sends nova-2 and names the model
    // "unspecified" in its failure reports, and tests rely on both.
    static DirectTranscriptionOptions options()
    {
        DirectTranscriptionOptions o;
        o.audioFormat = QStringLiteral("wav");
        return o;
    }
    // The index counts requests since the server started, not since the last answer(), so a caller
    // must know how many were sent before.
    QList<std::pair<QString, QString>> sentQuery(int index = 0) const
    {
        // The query is split into pairs before it is decoded, so an escaped & or = inside a value
        // survives as part of that value. Without a '?' indexOf gives -1 and the whole target
        // would be parsed as the query.
        const QByteArray target = server.requests().at(index).target;
        return QUrlQuery(QString::fromUtf8(target.mid(target.indexOf('?') + 1))).queryItems(QUrl::FullyDecoded);
    }
};

TEST_F(DeepgramServiceFixture, UploadsAGeneratedWavAsItIsAndDecodesTheAnswer)
{
    answer({.status = 200, .body = deepgramServiceAnswer});
    const QByteArray wav = test::generatedWav(16000);
    DeepgramService deepgram = service();
    const DirectTranscriptionResult result = test::awaitWithin(deepgram.transcribe(wav, options()));

    EXPECT_EQ(result.text, QStringLiteral("hello world"));
    EXPECT_EQ(result.wordCount, 2);
    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request& sent = server.requests()[0];
    EXPECT_EQ(sent.method, "POST");
    // The target is compared as one string, which pins the default model, the order of the
    // parameters and the absence of a language when none is set.
    EXPECT_EQ(sent.target, "/v1/listen?model=nova-2&smart_format=true&paragraphs=true&profanity_filter=false");
    EXPECT_EQ(sent.headers.value("authorization"), "Token dg-secret");
    // The type stays generic although the options say wav; the format is not passed on in this
    // header.
    EXPECT_EQ(sent.headers.value("content-type"), "application/octet-stream");
    EXPECT_EQ(sent.body, wav);
}

TEST_F(DeepgramServiceFixture, BuildsTheQueryFromTheOptionsInOrder)
{
    using Items = QList<std::pair<QString, QString>>;
    // Takes the list by value and returns it with the three parameters that follow the
    // option-dependent ones and precede the keywords in each request.
    const auto fixed = [](Items items) {
        items.append({{"smart_format", "true"}, {"paragraphs", "true"}, {"profanity_filter", "false"}});
        return items;
    };
    // With 150 terms offered, only term0 to term99 may be sent: the first hundred, in their given
    // order.
    QStringList many;
    for (int i = 0; i < 150; ++i)
        many.append(QStringLiteral("term%1").arg(i));
    Items manyItems = fixed({{"model", "nova-3"}});
    for (int i = 0; i < 100; ++i)
        manyItems.append({QStringLiteral("keyterm"), many[i]});

    struct Case {
        const char* name;
        std::function<void(DirectTranscriptionOptions&)> set;
        Items expected;
    };
    const Case cases[] = {
        {"everything",
            [](DirectTranscriptionOptions& o) {
                // Turning on timestamps accounts for two parameters, punctuate and utterances,
                // while diarization adds diarize. The keywords hold & and = so that a missing
                // escape would split them into wrong pairs.
                o.language = QStringLiteral("DE");
                o.enableDiarization = true;
                o.enableTimestamps = true;
                o.model = QStringLiteral("nova-2-general");
                o.keywords = QStringList{"R&D", "x=y"};
            },
            [&] {
                // The model comes first, then language and the switched-on features. A nova-2
                // model takes its terms as "keywords", where nova-3 and flux take "keyterm".
                Items items{{"model", "nova-2-general"}, {"language", "DE"}, {"diarize", "true"}, {"punctuate", "true"},
                    {"utterances", "true"}};
                items = fixed(items);
                items.append({{"keywords", "R&D"}, {"keywords", "x=y"}});
                return items;
            }()},
        {"auto language, prefixed nova-3",
            [](DirectTranscriptionOptions& o) {
                // "Auto" in any such spelling means no language parameter at all, unlike an empty
                // language, which is sent as an empty value.
                o.language = QStringLiteral("Auto");
                // The name goes out exactly as written, prefix, capitals and trailing space
                // included. The choice of keyterm must still recognise it as nova-3, so that
                // decision works on the normalised name.
                o.model = QStringLiteral("Deepgram/Nova-3 ");
                o.keywords = QStringList{"Orvix"};
            },
            [&] {
                Items items = fixed({{"model", "Deepgram/Nova-3 "}});
                items.append(std::pair<QString, QString>("keyterm", "Orvix"));
                return items;
            }()},
        {"empty model and language",
            [](DirectTranscriptionOptions& o) {
                // An empty string is a set value, not a missing one: the default nova-2 does not
                // step in and both parameters are sent empty.
                o.model = QString();
                o.language = QString();
                o.keywords = QStringList{};
            },
            fixed({{"model", ""}, {"language", ""}})},
        {"flux",
            [](DirectTranscriptionOptions& o) {
                o.model = QStringLiteral("flux-general-en");
                o.keywords = QStringList{"a"};
            },
            [&] {
                Items items = fixed({{"model", "flux-general-en"}});
                items.append(std::pair<QString, QString>("keyterm", "a"));
                return items;
            }()},
        {"whisper takes no keywords",
            [](DirectTranscriptionOptions& o) {
                o.model = QStringLiteral("whisper-large");
                o.keywords = QStringList{"a"};
            },
            fixed({{"model", "whisper-large"}})},
        {"at most 100 keywords",
            [&](DirectTranscriptionOptions& o) {
                o.model = QStringLiteral("nova-3");
                o.keywords = many;
            },
            manyItems},
    };
    answer({.status = 200, .body = deepgramServiceAnswer});
    DeepgramService deepgram = service();
    // Stays in step with the server's request list only while each case sends exactly one request;
    // a retry or a skipped upload would shift all later comparisons.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DirectTranscriptionOptions o = options();
        c.set(o);
        test::awaitWithin(deepgram.transcribe(QByteArray("audio"), o));
        EXPECT_EQ(sentQuery(index++), c.expected);
    }
}

TEST_F(DeepgramServiceFixture, FailuresComeBackAsTranscriptionErrorsAndTransportFailuresAreReported)
{
    using Kind = DirectTranscriptionError::Kind;
    // The status is compared only for apiError, so the zeros in the other rows are mere fillers.
    // The last field says whether the failure must also reach the error reports.
    struct Case {
        const char* name;
        LoopbackHttpServer::Response response;
        Kind kind;
        qint64 status;
        bool reported;
    };
    // Any status but 200 is an apiError, even 201. A 200 with valid JSON but no alternative is an
    // invalidResponse and goes unreported, while JSON that does not parse is treated like a broken
    // connection: networkError, with a report.
    const Case cases[] = {
        {"413 with text", {.status = 413, .body = "too big"}, Kind::apiError, 413, false},
        {"401", {.status = 401, .body = "{\"err\":1}"}, Kind::apiError, 401, false},
        {"201 is no success", {.status = 201, .body = "{}"}, Kind::apiError, 201, false},
        {"500", {.status = 500, .body = "\xff\xfe"}, Kind::apiError, 500, false},
        {"not HTTP", {.raw = "garbage\r\n\r\n"}, Kind::invalidResponse, 0, false},
        {"no alternative", {.status = 200, .body = "{\"results\": {\"channels\": []}}"}, Kind::invalidResponse, 0,
            false},
        {"malformed JSON", {.status = 200, .body = "{\"results\":"}, Kind::networkError, 0, true},
        {"dropped mid-body", {.status = 200, .body = QByteArray(4000, ' '), .dropMidBody = true}, Kind::networkError, 0,
            true},
        {"time-out", {.hang = true}, Kind::networkError, 0, true},
    };
    // Only an answer that never comes meets the short time-out; the others have all the time they need.
    DeepgramService deepgram = service(200ms);
    DeepgramService patient = service();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reports pile up across calls, so without this the count below would include those of
        // earlier cases.
        reports.clear();
        answer(c.response);
        const auto error = test::providerErrorOf<DirectTranscriptionError>(
            failureOf((c.response.hang ? deepgram : patient).transcribe(QByteArray("audio"), options())));
        EXPECT_EQ(error.kind, c.kind);
        if (c.kind == Kind::apiError) {
            EXPECT_EQ(error.statusCode, c.status);
            // The error message is the response body read as UTF-8. The 500 case sends the bytes
            // FF FE, which are not valid UTF-8, so no message may be made up from them.
            EXPECT_EQ(
                error.message, c.status == 500 ? std::nullopt : std::optional(QString::fromUtf8(c.response.body)));
        }
        // An assertion rather than an expectation, since reports[0] is read next and must exist.
        ASSERT_EQ(reports.size(), c.reported ? 1 : 0);
        if (c.reported) {
            const QHash<QString, QString>& context = reports[0].context;
            EXPECT_EQ(context.value(QStringLiteral("provider")), QStringLiteral("deepgram"));
            EXPECT_EQ(context.value(QStringLiteral("model")), QStringLiteral("unspecified"));
            // The five bytes are the letters of "audio".
            EXPECT_EQ(context.value(QStringLiteral("audio_size_bytes")), QStringLiteral("5"));
            EXPECT_EQ(context.value(QStringLiteral("audio_format")), QStringLiteral("wav"));
            EXPECT_TRUE(context.value(QStringLiteral("request_url")).contains(QStringLiteral("/v1/listen")))
                << context.value(QStringLiteral("request_url")).toStdString();
            EXPECT_EQ(context.value(QString::fromLatin1(AppLogger::suppressSentryContextKey)), QStringLiteral("true"));
            EXPECT_TRUE(reports[0].message.startsWith(QStringLiteral("Deepgram transcription failed: ")));
        }
    }
    {
        SCOPED_TRACE("time-out context");
        // Several failures end as networkError, so the time-out is repeated alone to check that
        // its report names the transport code.
        answer({.hang = true});
        reports.clear();
        (void)failureOf(deepgram.transcribe(QByteArray("audio"), options()));
        ASSERT_EQ(reports.size(), 1);
        EXPECT_EQ(reports[0].context.value(QStringLiteral("url_error_code_name")), QStringLiteral("TimeoutError"));
    }

    // Both refusals below must happen before anything is uploaded; the unchanged request count at
    // the end proves it. Five bytes against a limit of four trip the size check, and the emptied
    // key store trips the key check.
    const int sent = int(server.requests().size());
    EXPECT_EQ(test::providerErrorOf<DirectTranscriptionError>(
                  failureOf(service(20s, 4).transcribe(QByteArray("12345"), options())))
                  .kind,
        Kind::fileTooLarge);
    keys.keys.clear();
    EXPECT_EQ(
        test::providerErrorOf<DirectTranscriptionError>(failureOf(deepgram.transcribe(QByteArray("1"), options())))
            .kind,
        Kind::missingAPIKey);
    EXPECT_EQ(server.requests().size(), sent);
}

TEST_F(DeepgramServiceFixture, TheKeyCheckRejectsOnlyA401AndAServerFailureIsNoVerdict)
{
    DeepgramService deepgram = service();
    DeepgramService hasty = service(200ms);
    // Only 401 means a bad key. A 400 or 403 still counts as valid, which matters because the
    // check sends no audio and a complaint about the empty body says nothing against the key.
    for (int status : {200, 400, 403, 401}) {
        SCOPED_TRACE(status);
        answer({.status = status});
        EXPECT_EQ(test::awaitWithin(deepgram.validateAPIKey()), status != 401);
    }
    const LoopbackHttpServer::Request& sent = server.requests().last();
    EXPECT_EQ(sent.target, "/v1/listen");
    EXPECT_EQ(sent.headers.value("authorization"), "Token dg-secret");
    EXPECT_TRUE(sent.body.isEmpty());

    // A server error must throw instead of returning false, or an outage would look like a
    // rejected key.
    answer({.status = 500, .body = "down"});
    const auto failed = test::providerErrorOf<DirectProviderError>(failureOf(deepgram.validateAPIKey()));
    EXPECT_EQ(failed.kind, DirectProviderError::Kind::apiError);
    EXPECT_EQ(failed.statusCode, 500);

    answer({.raw = "garbage\r\n\r\n"});
    EXPECT_EQ(test::providerErrorOf<DirectProviderError>(failureOf(deepgram.validateAPIKey())).kind,
        DirectProviderError::Kind::invalidResponse);
    // Here the transport error arrives as it is, whereas transcribe() turns the same time-out into
    // its own networkError.
    answer({.hang = true});
    EXPECT_EQ(
        test::providerErrorOf<TransportError>(failureOf(hasty.validateAPIKey())).code, QNetworkReply::TimeoutError);
    keys.keys.clear();
    EXPECT_EQ(test::providerErrorOf<DirectProviderError>(failureOf(deepgram.validateAPIKey())).kind,
        DirectProviderError::Kind::missingAPIKey);
}

// The languages argument is raw JSON and goes in unquoted; the other two land inside quotes. The
// default uuid "u" is also the text that the broken-entry case below cuts out.
QByteArray deepgramModelEntry(const char* canonical, const char* languages, const char* uuid = "u")
{
    return QStringLiteral(R"({"name": "n", "canonical_name": "%1", "architecture": "a", "languages": %2,
        "version": "v", "uuid": "%3", "batch": true, "streaming": true})")
        .arg(QString::fromUtf8(canonical), QString::fromUtf8(languages), QString::fromUtf8(uuid))
        .toUtf8();
}

TEST_F(DeepgramServiceFixture, ModelsAreFoldedPerCanonicalNameFilteredToNova3AndWhisperAndSortedByName)
{
    // Eight entries shrink to three. The three spelled nova-3 fold into one, while nova-2,
    // enhanced and the capitalised Nova-3 yield no entry of their own.
    const QByteArray body = "{\"stt\": [" + deepgramModelEntry("whisper-large", "[\"en\"]") + ","
        + deepgramModelEntry("nova-3", "[\"en\", \"es\"]", "first") + "," + deepgramModelEntry("nova-2", "[\"en\"]")
        + "," + deepgramModelEntry("nova-3", "[\"de\", \"en\"]", "second") + "," + deepgramModelEntry("Nova-3", "[]")
        + "," + deepgramModelEntry("nova-3-medical", "[\"en\"]") + "," + deepgramModelEntry("nova-3", "[\"en\"]") + ","
        + deepgramModelEntry("enhanced", "[]") + "]}";
    answer({.status = 200, .body = body});
    DeepgramService deepgram = service();
    const QList<DeepgramService::DeepgramModel> fetched = test::awaitWithin(deepgram.fetchModels());

    QStringList names;
    for (const auto& model : fetched)
        names.append(model.canonical_name);
    EXPECT_EQ(names, (QStringList{"nova-3", "nova-3-medical", "whisper-large"}));
    // The folded languages are the sorted union: en, es with de, en and en gives de, en, es. Other
    // fields such as the uuid come from the first entry seen.
    EXPECT_EQ(fetched[0].languages, (QStringList{"de", "en", "es"}));
    EXPECT_EQ(fetched[0].uuid, QStringLiteral("first"));
    EXPECT_EQ(server.requests()[0].target, "/v1/models");
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].headers.value("content-type"), "application/json");

    const QList<DirectTranscriptionModel> models = test::awaitWithin(deepgram.availableModels());
    ASSERT_EQ(models.size(), 3);
    EXPECT_EQ(models[0].id, QStringLiteral("nova-3"));
    EXPECT_EQ(models[0].uniqueId, QStringLiteral("nova-3"));
    // A known model has a display name of its own; others, like nova-3-medical, just get each part
    // capitalised and keep their hyphens.
    EXPECT_EQ(models[0].displayName, QStringLiteral("Nova 3"));
    EXPECT_EQ(models[0].providerString, QStringLiteral("deepgram"));
    EXPECT_EQ(models[0].provider, AIProvider::deepgram);
    EXPECT_EQ(models[1].displayName, QStringLiteral("Nova-3-Medical"));
    EXPECT_EQ(models[2].displayName, QStringLiteral("Whisper-Large"));
    // This is 100 * 1024 * 1024, the figure shown for the model, and differs from the upload limit
    // the service was built with.
    EXPECT_EQ(models[0].capabilities.maxFileSize, 104'857'600);

    answer({.status = 200, .body = "{\"stt\": []}"});
    EXPECT_TRUE(test::awaitWithin(deepgram.fetchModels()).isEmpty());
    // An empty list is a valid answer, but a missing list or a single entry without its uuid fails
    // the whole fetch rather than being skipped.
    for (const QByteArray& broken :
        {QByteArray("{}"), "{\"stt\": [" + deepgramModelEntry("nova-3", "[]").replace("\"uuid\": \"u\",", "") + "]}"}) {
        answer({.status = 200, .body = broken});
        EXPECT_THROW(test::awaitWithin(deepgram.fetchModels()), DecodingError);
    }
    answer({.status = 401, .body = "bad key"});
    const auto rejected = test::providerErrorOf<DirectProviderError>(failureOf(deepgram.fetchModels()));
    EXPECT_EQ(rejected.kind, DirectProviderError::Kind::apiError);
    EXPECT_EQ(rejected.statusCode, 401);
    EXPECT_EQ(rejected.message, QStringLiteral("bad key"));
}

TEST(DeepgramServiceNames, NormalisesModelNamesAtTheFirstSlashAndNamesKnownModels)
{
    // Normalising drops everything up to the first slash, trims and lowers the case. Later slashes
    // belong to the name, so a/b/c becomes b/c.
    EXPECT_EQ(DeepgramService::normalizedModelName(QStringLiteral("Deepgram/Nova-3 ")), QStringLiteral("nova-3"));
    EXPECT_EQ(DeepgramService::normalizedModelName(QStringLiteral("a/b/c")), QStringLiteral("b/c"));
    DeepgramService::DeepgramModel phone;
    phone.canonical_name = QStringLiteral("nova-phonecall");
    EXPECT_EQ(DeepgramService::displayName(phone), QStringLiteral("Nova Phone Call"));
    QNetworkAccessManager session;
    test::FakeProviderKeys keys;
    DeepgramService deepgram(session, keys);
    for (const QString& model : {QStringLiteral("nova-3"), QStringLiteral("Deepgram/Nova-3 "),
             QStringLiteral("whisper-large"), QStringLiteral("nova-2"), QString()}) {
        SCOPED_TRACE(model.toStdString());
        const auto first = deepgram.makeDirectRealtimeClient(model);
        // Ties the two methods together for supported and unsupported names alike: a client is
        // made exactly when support is claimed, and null is returned otherwise.
        EXPECT_EQ(first != nullptr, deepgram.supportsDirectRealtime(model));
        if (first) {
            // The first client is still alive here, so its address cannot have been reused and a
            // different pointer proves a new object.
            EXPECT_NE(first.get(), deepgram.makeDirectRealtimeClient(model).get());
        }
    }
    EXPECT_TRUE(deepgram.supportsDirectRealtime(QStringLiteral("Deepgram/Nova-3 ")));
    const TranscriptionCapabilities sheet = DeepgramService::capabilities(std::nullopt);
    EXPECT_EQ(sheet.supportedLanguages.size(), 19);
    EXPECT_EQ(sheet.supportedFormats.first(), QStringLiteral("wav"));
}

} // namespace
