/*
 * Follows log calls through AppLogger to their two ends: Qt's message handler, watched by
 * LogCapture, and the reporter set with setReporter, which receives errors only. It also checks
 * that secrets are removed on both ways and that FileCrashReporter writes one JSON object per
 * line. Handler, filter rules and reporter are process-wide, so the tests use scope guards to put
 * them back.
 */
#include "logging/AppLogger.h"
#include "Error.h"
#include "logging/CrashReporter.h"

#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Holds the category as a string of its own, because the log context passed to a handler is only
// good for the duration of that call.
struct CapturedEntry {
    QtMsgType type;
    QString category;
    QString message;
};

// Captures what reaches Qt's message handler while alive.
class LogCapture {
public:
    // The handler goes through current(), so the pointer is set before the handler is installed.
    LogCapture()
    {
        current() = this;
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& msg) {
            current()->entries.append({type, QString::fromUtf8(context.category), msg});
        });
        // Qt may have debug output switched off by default; the rule turns on all levels for the
        // logger's categories.
        QLoggingCategory::setFilterRules(QStringLiteral("com.brentavox.orvix.*=true"));
    }
    // The handler is taken out before the pointer is cleared, so no message can arrive and find it
    // null.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        current() = nullptr;
    }
    QList<CapturedEntry> entries;

private:
    // Qt takes a plain function pointer as handler, so the lambda cannot capture this and finds
    // the object through this static slot. There is one slot, so only one LogCapture may be alive
    // at a time.
    static LogCapture*& current()
    {
        static LogCapture* capture = nullptr;
        return capture;
    }
    QtMessageHandler m_previous;
};

class TestError : public Error {
public:
    QString errorDescription() const override { return QStringLiteral("disk full"); }
};

// Clears the reporter even when a failed ASSERT leaves the test early. Reporters here capture
// local variables by reference, which later tests must not reach.
struct ReporterGuard {
    ~ReporterGuard() { AppLogger::setReporter({}); }
};

} // namespace

// Warnings come out as QtCriticalMsg, the same as errors. The attached error's text, "disk full",
// does not appear in the logged message.
TEST(AppLoggerTest, EntriesCarryOnlyTheMessageAtTheMappedLevel)
{
    LogCapture capture;
    AppLogger logger(QStringLiteral("TranscriptionService"));
    logger.debug(QStringLiteral("d"));
    logger.info(QStringLiteral("i"));
    logger.warning(QStringLiteral("w"));
    logger.error(QStringLiteral("e"), std::make_exception_ptr(TestError()));
    ASSERT_EQ(capture.entries.size(), 4);
    const QtMsgType types[] = {QtDebugMsg, QtInfoMsg, QtCriticalMsg, QtCriticalMsg};
    const char* messages[] = {"d", "i", "w", "e"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(capture.entries[i].type, types[i]) << i;
        EXPECT_EQ(capture.entries[i].message, QString::fromLatin1(messages[i])) << i;
        EXPECT_EQ(capture.entries[i].category, QStringLiteral("com.brentavox.orvix.TranscriptionService"));
    }
}

// Three phases: before a reporter is set, while it is set, and after it is removed. Only errors
// from the middle phase reach it, so two payloads are expected, and the warning is not among them.
TEST(AppLoggerTest, ErrorsReachTheInstalledReporterWithTheirCallSite)
{
    ReporterGuard guard;
    LogCapture capture;
    AppLogger logger(QStringLiteral("STT"));
    logger.error(QStringLiteral("before any reporter"));

    QList<AppLogPayload> payloads;
    AppLogger::setReporter([&](const AppLogPayload& p) { payloads.append(p); });
    // The error call has to begin on the very next line, since the payload's line is compared with
    // this number. A line put in between breaks the test.
    const int line = __LINE__ + 1;
    logger.error(QStringLiteral("upload failed"), std::make_exception_ptr(TestError()),
        {{QString::fromLatin1(AppLogger::suppressSentryContextKey), QStringLiteral("true")}});
    logger.error(QStringLiteral("plain"));
    logger.warning(QStringLiteral("not forwarded"));
    AppLogger::setReporter({});
    logger.error(QStringLiteral("after removal"));

    ASSERT_EQ(payloads.size(), 2);
    EXPECT_EQ(payloads[0].level, AppLogLevel::error);
    EXPECT_EQ(payloads[0].category, QStringLiteral("STT"));
    EXPECT_EQ(payloads[0].message, QStringLiteral("upload failed"));
    EXPECT_EQ(payloads[0].errorDescription(), QStringLiteral("disk full"));
    EXPECT_EQ(payloads[0].line, line);
    EXPECT_TRUE(payloads[0].file.endsWith(QStringLiteral("AppLoggerTest.cpp")));
    // GCC names the function with its class, clang by its own name alone.
    EXPECT_TRUE(payloads[0].function.contains(QStringLiteral("TestBody")));
    // The suppress key does not stop the payload here; it travels along in the context, and the
    // reporter decides what to do with it.
    EXPECT_EQ(payloads[0].context.value(QStringLiteral("_suppress_sentry")), QStringLiteral("true"));
    EXPECT_TRUE(payloads[1].context.isEmpty());
    EXPECT_FALSE(payloads[1].error);
    // Every error is still logged, with its message only.
    EXPECT_EQ(capture.entries.size(), 5);
    EXPECT_EQ(capture.entries[1].message, QStringLiteral("upload failed"));
}

// The reporter calls back into setReporter and the logger while it is running. A non-recursive
// lock held around the reporter call would hang here, and the closure must stay alive after its
// own removal because it still uses logger.
TEST(AppLoggerTest, ReporterMayLogAndReplaceItselfWithoutDeadlock)
{
    ReporterGuard guard;
    AppLogger logger(QStringLiteral("Reentrant"));
    int calls = 0;
    AppLogger::setReporter([&](const AppLogPayload&) {
        ++calls;
        AppLogger::setReporter({});
        logger.error(QStringLiteral("from inside the reporter"));
    });
    logger.error(QStringLiteral("first"));
    // The inner error finds no reporter any more, so the count stays at one instead of recursing.
    EXPECT_EQ(calls, 1);
}

// How much is cut depends on where the secret sits. A URL loses its whole query, an Authorization
// header its whole value including the scheme, and a bare bearer only the token after it. In JSON
// and in form data just the one value goes, so the model and user fields that follow remain.
// Ordinary text passes unchanged.
TEST(AppLoggerTest, SecretsAreRedactedFromLogsAndPayloads)
{
    const struct {
        const char* text;
        const char* redacted;
    } cases[] = {
        {"GET https://api.example.com/v1/models?key=AIzaSyA1234567890abcdefghijklmnopqrstu failed",
            "GET https://api.example.com/v1/models?<redacted> failed"},
        {"POST https://api.telegram.org/bot1234567890:AAHdqTcvCH1vGWJxfSeofSAs0K5PALDsaw1/sendMessage",
            "POST https://api.telegram.org/bot<redacted>/sendMessage"},
        {"Authorization: Bearer abc.def-123", "Authorization: <redacted>"},
        {"header bearer abc.def-123 sent", "header bearer <redacted> sent"},
        {"using key sk-proj-abcdefghijklmnop1234", "using key <redacted>"},
        {"{\"api_key\": \"xyz\", \"model\": \"m\"}", "{\"api_key\": <redacted>, \"model\": \"m\"}"},
        {"refresh_token=abc123&user=1", "refresh_token=<redacted>&user=1"},
        {"nothing secret here, status 401", "nothing secret here, status 401"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(redactSecrets(QString::fromUtf8(c.text)), QString::fromUtf8(c.redacted)) << c.text;

    // The second half sends a key through a real error call and expects it gone from the payload's
    // message, from its context values and from the log entry.
    ReporterGuard guard;
    LogCapture capture;
    QList<AppLogPayload> payloads;
    AppLogger::setReporter([&](const AppLogPayload& p) { payloads.append(p); });
    AppLogger(QStringLiteral("Keys"))
        .error(QStringLiteral("bad key sk-abcdefghijklmnopqrstu"), nullptr,
            {{QStringLiteral("url"), QStringLiteral("https://x.y/z?token=1")}});
    ASSERT_EQ(payloads.size(), 1);
    EXPECT_EQ(payloads[0].message, QStringLiteral("bad key <redacted>"));
    EXPECT_EQ(payloads[0].context.value(QStringLiteral("url")), QStringLiteral("https://x.y/z?<redacted>"));
    // value(0) gives a default entry when the list is empty, so a missing log line fails the
    // comparison instead of reading out of bounds.
    EXPECT_EQ(capture.entries.value(0).message, QStringLiteral("bad key <redacted>"));
}

namespace {
// A category outside the logger's own prefix, used to send a message straight through Qt.
Q_LOGGING_CATEGORY(appLoggerPlainCategory, "plain.category")
}

// The capture must be installed first: redaction then sits in front of it and passes the cleaned
// text on. Three messages take three ways in, namely a category stream, plain qInfo and the Logger
// class.
TEST(AppLoggerTest, InstalledRedactionReachesMessagesThatBypassTheLogger)
{
    LogCapture capture; // stands for what writes the log
    installLogRedaction();
    installLogRedaction(); // installed once however often asked

    // The word and the key are streamed apart, and QDebug joins them with a space, so redaction
    // has to work on the finished message.
    qCWarning(appLoggerPlainCategory) << "key"
                                      << "sk-abcdefghijklmnopqrstu";
    qInfo("Authorization: Bearer abc.def-123");
    Logger(QStringLiteral("Keys")).info(QStringLiteral("bad key sk-abcdefghijklmnopqrstu"));

    // A count of six would mean that the second install had doubled the output.
    ASSERT_EQ(capture.entries.size(), 3) << "each message is written once";
    EXPECT_EQ(capture.entries[0].type, QtWarningMsg);
    EXPECT_EQ(capture.entries[0].category, QStringLiteral("plain.category"));
    EXPECT_EQ(capture.entries[0].message, QStringLiteral("key <redacted>"));
    // Qt files messages logged without a category under "default".
    EXPECT_EQ(capture.entries[1].category, QStringLiteral("default"));
    EXPECT_EQ(capture.entries[1].message, QStringLiteral("Authorization: <redacted>"));
    EXPECT_EQ(capture.entries[2].category, QStringLiteral("com.brentavox.orvix.Keys"));
    EXPECT_EQ(capture.entries[2].message, QStringLiteral("bad key <redacted>"));
}

// Suppression needs the exact value true: the second error is dropped, while the one with TRUE is
// written, which leaves two lines out of three calls. The test does not create the reports
// directory itself.
TEST(AppLoggerTest, FileCrashReporterAppendsForwardedEventsAndDropsSuppressedOnes)
{
    ReporterGuard guard;
    LogCapture capture; // keeps the test output quiet
    test::TempDir dir;
    FileCrashReporter reporter(dir.filePath(QStringLiteral("reports/events.jsonl")));
    installAppLogReporter(reporter);
    AppLogger logger(QStringLiteral("Local"));
    logger.error(QStringLiteral("model missing"), std::make_exception_ptr(TestError()),
        {{QStringLiteral("model"), QStringLiteral("tiny")}});
    logger.error(QStringLiteral("kept local"), nullptr, {{QStringLiteral("_suppress_sentry"), QStringLiteral("true")}});
    logger.error(
        QStringLiteral("not suppressed"), nullptr, {{QStringLiteral("_suppress_sentry"), QStringLiteral("TRUE")}});

    QFile file(reporter.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Trimming removes the final line break, which would otherwise add an empty last element to
    // the split.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value(QStringLiteral("message")).toString(), QStringLiteral("model missing"));
    EXPECT_EQ(first.value(QStringLiteral("error")).toString(), QStringLiteral("disk full"));
    // The caller's own keys, such as model, sit in the same object as the logger's category,
    // message and line.
    const QJsonObject context
        = first.value(QStringLiteral("contexts")).toObject().value(QStringLiteral("app_logger")).toObject();
    EXPECT_EQ(context.value(QStringLiteral("category")).toString(), QStringLiteral("Local"));
    EXPECT_EQ(context.value(QStringLiteral("model")).toString(), QStringLiteral("tiny"));
    EXPECT_EQ(context.value(QStringLiteral("message")).toString(), QStringLiteral("model missing"));
    // The line is stored as a string; toString() on a JSON number would give an empty one and fail
    // here.
    EXPECT_FALSE(context.value(QStringLiteral("line")).toString().isEmpty());
    EXPECT_EQ(QJsonDocument::fromJson(lines[1]).object().value(QStringLiteral("message")).toString(),
        QStringLiteral("not suppressed"));
}

// Calls capture directly, without AppLogger, so no reporter has to be set or cleared. Events are
// written in the order of the calls.
TEST(AppLoggerTest, FileCrashReporterWritesLevelTagsAndFingerprint)
{
    test::TempDir dir;
    FileCrashReporter reporter(dir.filePath(QStringLiteral("events.jsonl")));
    CrashReportEvent warning{QStringLiteral("side job"), {}, {}, CrashReportEvent::Level::warning};
    CrashReportEvent grouped{QStringLiteral("failed"), {}, {}, CrashReportEvent::Level::error,
        {{QStringLiteral("client_error_stage"), QStringLiteral("transcription")}},
        {QStringLiteral("a"), QStringLiteral("b")}};
    reporter.capture(warning);
    reporter.capture(grouped);

    QFile file(reporter.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    const QJsonObject first = QJsonDocument::fromJson(lines[0]).object();
    EXPECT_EQ(first.value(QStringLiteral("level")).toString(), QStringLiteral("warning"));
    // Empty tags and an empty fingerprint are left out of the object altogether rather than
    // written as empty values.
    EXPECT_FALSE(first.contains(QStringLiteral("tags")));
    EXPECT_FALSE(first.contains(QStringLiteral("fingerprint")));
    const QJsonObject second = QJsonDocument::fromJson(lines[1]).object();
    EXPECT_EQ(second.value(QStringLiteral("level")).toString(), QStringLiteral("error"));
    EXPECT_EQ(second.value(QStringLiteral("tags")).toObject().value(QStringLiteral("client_error_stage")).toString(),
        QStringLiteral("transcription"));
    // JSON arrays compare element by element, so the order of the fingerprint parts is checked as
    // well.
    EXPECT_EQ(second.value(QStringLiteral("fingerprint")).toArray(), QJsonArray({"a", "b"}));
}
