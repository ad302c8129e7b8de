#pragma once

// Helpers for the tests of the backend's wire records.

#include "CodingTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <initializer_list>

namespace orvix::test {

// Each text, holding only keys that T lists, decodes as T and encodes back to the same members and
// values; decoding that again gives an equal record.
template <class T>
void expectRoundTrips(std::initializer_list<const char*> texts)
{
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const QJsonObject json = jsonObject(text);
        const T record = fromJson<T>(json);
        const QJsonObject written = toJson(record).toObject();
        EXPECT_EQ(written, json) << serializeJson(written).toStdString();
        EXPECT_EQ(fromJson<T>(written), record);
    }
}

// `record` writes exactly `text`, and reads back equal.
template <class T>
void expectWrites(const T& record, const char* text)
{
    const QJsonObject written = toJson(record).toObject();
    EXPECT_EQ(written, jsonObject(text)) << serializeJson(written).toStdString();
    EXPECT_EQ(fromJson<T>(written), record) << text;
}

inline QByteArray wireFixture(const char* name)
{
    QFile file(qEnvironmentVariable("ORVIX_SOURCE_DIR") + QStringLiteral("/OrvixAPIClient/tests/fixtures/")
        + QLatin1StringView(name));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "no fixture " << name;
    return file.readAll();
}

} // namespace orvix::test
