#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <optional>

namespace orvix::test {

// The clipboard's text as another X client reads it (`xclip`); nothing where it cannot (nobody holds it). The events
// go on meanwhile: the clipboard may be this process's to hand over, and a reader waited for with them stopped would
// wait for the answer until it is killed. A reader that never ends (an owner that does not answer) fails the test.
inline std::optional<QString> clipboardReadByAnotherXClient()
{
    QProcess reader;
    reader.start(
        QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    const bool ended = waitUntil([&] { return reader.state() == QProcess::NotRunning; });
    EXPECT_TRUE(ended) << "xclip waited for the clipboard's owner past the guard";
    if (!ended || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(reader.readAllStandardOutput());
}

} // namespace orvix::test
