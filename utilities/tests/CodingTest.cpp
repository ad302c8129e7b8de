/*
 * Exercises the JSON coding layer through two small record types and one raw-value enum, then the
 * cancellation token. makeSample builds one fully typed record; sampleJson turns it into an object
 * that the failure tests damage one value at a time, and decodeFailure hands back the resulting
 * DecodingError. Other tests pin the exact text written for dates, keys, bytes and enum cases,
 * since a round trip alone would not notice a change made to both directions.
 */
#include "Coding.h"
#include "Cancellation.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

class Colour {
public:
    // Implicit numbering matters little here: JSON carries the text from table, not the number.
    enum Value { red, darkBlue };
    struct Row {
        Value value;
        QStringView rawValue;
    };
    // Pairs each case with its exact JSON text; the row order is also the order allCases returns.
    static constexpr Row table[] = {{red, u"red"}, {darkBlue, u"dark_blue"}};
    // Supplies fromRawValue and allCases, used further down, from the table above, which therefore
    // has to be declared first.
    ORVIX_RAW_ENUM(Colour)
};

struct Inner {
    QString name;
    std::optional<int> count;
    bool operator==(const Inner&) const = default;
    // Ties each JSON key to a member pointer, which lets the coder both read and write the member.
    // A member left out of this tuple would be neither written nor restored.
    static constexpr auto codingFields()
    {
        return std::tuple{field("name", &Inner::name), field("count", &Inner::count)};
    }
};

// Holds one member for each kind of value the coder handles, including a nested list, a dictionary
// and optionals. A new member also needs an entry in codingFields, or the round-trip comparison
// fails once makeSample gives it a value other than its default.
struct Sample {
    QString title;
    qint64 size = 0;
    double ratio = 0;
    bool enabled = false;
    QUuid id;
    QByteArray blob;
    QDateTime createdAt;
    std::optional<QUrl> link;
    Colour colour;
    QList<Inner> items;
    QHash<QString, int> counts;
    std::optional<QString> note;
    bool operator==(const Sample&) const = default;
    static constexpr auto codingFields()
    {
        return std::tuple{field("title", &Sample::title), field("size", &Sample::size), field("ratio", &Sample::ratio),
            field("enabled", &Sample::enabled), field("id", &Sample::id), field("blob", &Sample::blob),
            field("createdAt", &Sample::createdAt), field("link", &Sample::link), field("colour", &Sample::colour),
            field("items", &Sample::items), field("counts", &Sample::counts), field("note", &Sample::note)};
    }
};

Sample makeSample()
{
    Sample s;
    s.title = QStringLiteral("Weekly sync ✅");
    s.size = 9007199254740993LL; // above 2^53: must survive exactly
    s.ratio = 0.25;
    s.enabled = true;
    s.id = QUuid(QStringLiteral("{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"));
    // The length is given because the data starts with a zero byte; without it the constructor
    // would stop there and yield an empty array.
    s.blob = QByteArray("\x00\x01\xfe\xff", 4);
    // The half second shows which date strategies keep fractions.
    s.createdAt = QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 500), QTimeZone::utc());
    s.link = QUrl(QStringLiteral("https://example.com/a?b=c"));
    s.colour = Colour::darkBlue;
    // One item with a count and one without, so both states of an optional inside a list are
    // covered. Sample::note stays unset for the same reason at the top level.
    s.items = {Inner{QStringLiteral("a"), 3}, Inner{QStringLiteral("b"), std::nullopt}};
    s.counts = {{QStringLiteral("x"), 1}};
    return s;
}

QJsonObject sampleJson()
{
    return toJson(makeSample()).toObject();
}

// Decodes an object that is expected to be refused and returns the error for closer checks. If
// decoding succeeds, ADD_FAILURE marks the test as failed without stopping it, and the error
// returned is just a filler with an empty path.
DecodingError decodeFailure(const QJsonObject& object, const CodingOptions& options = {})
{
    try {
        fromJson<Sample>(object, options);
    } catch (const DecodingError& e) {
        return e;
    }
    ADD_FAILURE() << "decoding succeeded";
    return DecodingError(DecodingError::Kind::dataCorrupted, {}, {});
}

} // namespace

TEST(Coding, RoundTripsEveryValueTypeUnderEveryDateStrategy)
{
    // Plain iso8601 is left out because it writes whole seconds: 10:20:30.500 would come back as
    // 10:20:30 and compare unequal.
    for (auto dates : {DateCodingStrategy::deferredToDate, DateCodingStrategy::iso8601WithFractionalSeconds,
             DateCodingStrategy::secondsSince1970, DateCodingStrategy::millisecondsSince1970}) {
        for (auto keys : {KeyCodingStrategy::useDefaultKeys, KeyCodingStrategy::snakeCase}) {
            const CodingOptions options{dates, keys};
            const QByteArray text = encodeJson(makeSample(), options);
            EXPECT_EQ(decodeJson<Sample>(text, options), makeSample()) << text.constData();
        }
    }
}

TEST(Coding, WritesThePlatformForms)
{
    const QJsonObject json = sampleJson();
    EXPECT_EQ(json.value("id").toString(), "6BA7B810-9DAD-11D1-80B4-00C04FD430C8");
    EXPECT_EQ(json.value("blob").toString(), "AAH+/w==");
    EXPECT_EQ(json.value("colour").toString(), "dark_blue");
    // 1 January 2001 to 1 May 2024 is 8521 days, or 736214400 s; 10:20:30.5 adds 37230.5 s.
    EXPECT_DOUBLE_EQ(json.value("createdAt").toDouble(), 736251630.5); // seconds since 2001
    EXPECT_FALSE(json.contains("note")) << "absent optionals are not written";
    EXPECT_FALSE(json.value("items").toArray()[1].toObject().contains("count"));

    const QJsonObject snake
        = toJson(makeSample(), {DateCodingStrategy::iso8601, KeyCodingStrategy::snakeCase}).toObject();
    // Two effects at once: the key createdAt becomes created_at, and the .500 is dropped from the
    // time.
    EXPECT_EQ(snake.value("created_at").toString(), "2024-05-01T10:20:30Z");
    EXPECT_EQ(toJson(makeSample(), {DateCodingStrategy::iso8601WithFractionalSeconds}).toObject().value("createdAt"),
        "2024-05-01T10:20:30.500Z");
}

TEST(Coding, MissingNullAndUnknownKeys)
{
    QJsonObject json = sampleJson();
    // An unknown key must be ignored, while a null and an absent key must both give an empty
    // optional.
    json.insert("unknownKey", 42);
    json.insert("note", QJsonValue::Null);
    json.remove("link");
    const Sample decoded = fromJson<Sample>(json);
    EXPECT_FALSE(decoded.note.has_value());
    EXPECT_FALSE(decoded.link.has_value());

    QJsonObject missing = sampleJson();
    // title is not optional, so its absence is an error, and a different kind from a key that is
    // present but null, as tested with size below.
    missing.remove("title");
    const DecodingError keyError = decodeFailure(missing);
    EXPECT_EQ(keyError.kind, DecodingError::Kind::keyNotFound);
    EXPECT_TRUE(keyError.debugDescription.contains("title"));
    EXPECT_EQ(keyError.errorDescription(), QStringLiteral("The data couldn’t be read because it is missing."));

    QJsonObject null = sampleJson();
    null.insert("size", QJsonValue::Null);
    EXPECT_EQ(decodeFailure(null).kind, DecodingError::Kind::valueNotFound);
}

TEST(Coding, FailuresNameTheirCodingPath)
{
    // One way to damage a valid object, with the error kind and the dotted path it must produce.
    // Array positions appear in the path as "Index n", counted from 0.
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> mutate;
        DecodingError::Kind kind;
        QString path;
    };
    const std::vector<Case> cases = {
        {"string for bool", [](QJsonObject& j) { j["enabled"] = "yes"; }, DecodingError::Kind::typeMismatch, "enabled"},
        {"number for text", [](QJsonObject& j) { j["title"] = 3; }, DecodingError::Kind::typeMismatch, "title"},
        {"fraction for integer", [](QJsonObject& j) { j["size"] = 1.5; }, DecodingError::Kind::dataCorrupted, "size"},
        {"unknown enum case", [](QJsonObject& j) { j["colour"] = "Red"; }, DecodingError::Kind::dataCorrupted,
            "colour"},
        {"bad uuid", [](QJsonObject& j) { j["id"] = "not-a-uuid"; }, DecodingError::Kind::dataCorrupted, "id"},
        {"braced uuid", [](QJsonObject& j) { j["id"] = "{6ba7b810-9dad-11d1-80b4-00c04fd430c8}"; },
            DecodingError::Kind::dataCorrupted, "id"},
        {"bad base64", [](QJsonObject& j) { j["blob"] = "@@@"; }, DecodingError::Kind::dataCorrupted, "blob"},
        {"text date under default strategy", [](QJsonObject& j) { j["createdAt"] = "2024-05-01T10:20:30Z"; },
            DecodingError::Kind::typeMismatch, "createdAt"},
        {"nested record field",
            [](QJsonObject& j) {
                // toArray and toObject return copies, so the changed item has to be put back into
                // the array and the array back into the object. The failing value is then the name
                // of the second item, hence "items.Index 1.name".
                QJsonArray items = j["items"].toArray();
                QJsonObject second = items[1].toObject();
                second["name"] = false;
                items[1] = second;
                j["items"] = items;
            },
            DecodingError::Kind::typeMismatch, "items.Index 1.name"},
        {"null array element", [](QJsonObject& j) { j["items"] = QJsonArray{QJsonValue::Null}; },
            DecodingError::Kind::valueNotFound, "items.Index 0"},
        {"dictionary value",
            [](QJsonObject& j) {
                j["counts"] = QJsonObject{{"x", "one"}};
            },
            DecodingError::Kind::typeMismatch, "counts.x"},
    };
    for (const Case& c : cases) {
        // Starts from a fresh valid object each time, so a case fails for its own change and not
        // for an earlier one.
        QJsonObject json = sampleJson();
        c.mutate(json);
        const DecodingError error = decodeFailure(json);
        EXPECT_EQ(error.kind, c.kind) << c.name;
        EXPECT_EQ(error.pathText(), c.path) << c.name;
    }
}

TEST(Coding, Iso8601DatesNeedDateTimeAndZone)
{
    const CodingOptions iso{DateCodingStrategy::iso8601};
    // The path is where the date is said to sit, for use in an error; it plays no part in the
    // parsing.
    const QStringList path{QStringLiteral("d")};
    EXPECT_EQ(decodeDate(QJsonValue("2024-05-01T10:20:30.123Z"), iso.dates, path),
        QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30, 123), QTimeZone::utc()));
    // 12:20:30 at two hours ahead of UTC is 10:20:30 UTC, so the offset has to be applied and not
    // just skipped.
    EXPECT_EQ(decodeDate(QJsonValue("2024-05-01T12:20:30+02:00"), iso.dates, path),
        QDateTime(QDate(2024, 5, 1), QTime(10, 20, 30), QTimeZone::utc()));
    // In order: no time, no zone, no date at all, and a month 13 in otherwise correct form.
    for (const char* bad : {"2024-05-01", "2024-05-01T10:20:30", "yesterday", "2024-13-01T10:20:30Z"}) {
        EXPECT_THROW(decodeDate(QJsonValue(bad), iso.dates, path), DecodingError) << bad;
    }
}

TEST(Coding, SnakeCaseKeyConversion)
{
    // A run of capitals counts as one word, except that its last capital starts the next word when
    // a small letter follows: myURLProperty splits as my, URL, Property. A run at the end, as in
    // openRouterID, stays whole.
    const std::vector<std::pair<QString, QString>> toSnake
        = {{"accessType", "access_type"}, {"myURLProperty", "my_url_property"}, {"id", "id"},
            {"openRouterID", "open_router_id"}, {"contextWindow", "context_window"}, {"URL", "url"}};
    for (const auto& [from, to] : toSnake)
        EXPECT_EQ(convertToSnakeCase(from), to) << from.toStdString();
    // Underscores at either end are kept and only inner ones join words. The first word keeps its
    // case while later ones are capitalised, so SHOUT_CASE gives SHOUTCase. A key of nothing but
    // underscores comes back unchanged.
    const std::vector<std::pair<QString, QString>> fromSnake = {{"access_type", "accessType"},
        {"_private_key_", "_privateKey_"}, {"plain", "plain"}, {"SHOUT_CASE", "SHOUTCase"}, {"__", "__"}};
    for (const auto& [from, to] : fromSnake)
        EXPECT_EQ(convertFromSnakeCase(from), to) << from.toStdString();

    // Decoding with the strategy reads snake_case keys.
    const QJsonObject json{{"name", "n"}, {"count", 2}};
    EXPECT_EQ(fromJson<Inner>(json, {DateCodingStrategy::deferredToDate, KeyCodingStrategy::snakeCase}),
        (Inner{QStringLiteral("n"), 2}));
}

TEST(Coding, TopLevelValuesAndInvalidText)
{
    EXPECT_EQ(decodeJson<QList<Colour>>(R"(["red","dark_blue"])"), (QList<Colour>{Colour::red, Colour::darkBlue}));
    EXPECT_EQ(decodeJson<QString>(R"("plain")"), "plain");
    EXPECT_EQ(encodeJson(Colour(Colour::red)), R"("red")");
    // A bare null is a valid empty optional here, but an error for the plain int in the loop
    // below.
    EXPECT_EQ(decodeJson<std::optional<int>>("null"), std::nullopt);
    // Empty text, two unclosed containers, a second value after the first, and a null where a
    // number is needed.
    for (const char* bad : {"", "{", "[1,", "1 2", "null"}) {
        EXPECT_THROW(decodeJson<int>(bad), DecodingError) << bad;
    }
    // JSON has no way to write infinity, so encoding must refuse it.
    EXPECT_THROW(toJson(std::numeric_limits<double>::infinity()), EncodingError);
}

TEST(RawEnum, ExactLookupOrderAndHash)
{
    // Lookup is by exact text: a different capital or a leading space finds no case.
    EXPECT_EQ(Colour::fromRawValue(u"dark_blue"), Colour::darkBlue);
    EXPECT_EQ(Colour::fromRawValue(u"Dark_blue"), std::nullopt);
    EXPECT_EQ(Colour::fromRawValue(u" red"), std::nullopt);
    EXPECT_EQ(Colour::allCases(), (QList<Colour>{Colour::red, Colour::darkBlue}));
    // The hash is that of the raw text with the same seed, not of the enum number.
    EXPECT_EQ(qHash(Colour(Colour::red), 7), qHash(QStringLiteral("red"), 7));
    QSet<Colour> set{Colour::red, Colour::red, Colour::darkBlue};
    EXPECT_EQ(set.size(), 2);
}

TEST(Cancellation, CopiesShareOneFlag)
{
    CancellationToken owner;
    const CancellationToken work = owner;
    EXPECT_NO_THROW(work.checkCancellation());
    // work was copied before this call and still sees it, so a copy handed to running work can be
    // stopped through the owner's token.
    owner.cancel();
    EXPECT_TRUE(work.isCancelled());
    EXPECT_THROW(work.checkCancellation(), CancellationError);
    const CancellationToken never = CancellationToken::none();
    // cancel is callable on a const token, but the token from none ignores it, so work given that
    // one cannot be cancelled.
    never.cancel();
    EXPECT_FALSE(never.isCancelled());
}
