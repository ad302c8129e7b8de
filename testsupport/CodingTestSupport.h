#pragma once

// Helpers for tests of JSON coding.

#include "Coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <optional>

namespace orvix::test {

inline QJsonObject jsonObject(const char* json)
{
    return parseJson(QByteArray(json)).toObject();
}

// The error of decoding `json` as T, or none when it decodes.
template <class T>
std::optional<DecodingError> decodingFailure(const char* json)
{
    try {
        fromJson<T>(parseJson(QByteArray(json)));
    } catch (const DecodingError& error) {
        return error;
    }
    return std::nullopt;
}

struct ExpectedDecodingFailure {
    const char* json;
    DecodingError::Kind kind;
    // Where it failed, as "a.Index 1.b". A missing key is named by its own path ("a.b"): the error
    // carries the enclosing object's path ("a") and names the key in its description.
    const char* path;
};

// Each text must fail to decode as T, with that kind of error at that path.
template <class T>
void expectDecodingFailures(std::initializer_list<ExpectedDecodingFailure> cases)
{
    for (const ExpectedDecodingFailure& c : cases) {
        const std::optional<DecodingError> error = decodingFailure<T>(c.json);
        if (!error) {
            ADD_FAILURE() << "decoded " << c.json;
            continue;
        }
        EXPECT_EQ(error->kind, c.kind) << c.json;
        QString path = QString::fromUtf8(c.path);
        if (c.kind == DecodingError::Kind::keyNotFound) {
            const qsizetype dot = path.lastIndexOf(u'.');
            const QString key = path.mid(dot + 1);
            path.truncate(std::max<qsizetype>(dot, 0));
            EXPECT_TRUE(error->debugDescription.contains(u'"' + key + u'"'))
                << c.json << ": " << error->debugDescription.toStdString();
        }
        EXPECT_EQ(error->pathText().toStdString(), path.toStdString()) << c.json;
    }
}

} // namespace orvix::test
