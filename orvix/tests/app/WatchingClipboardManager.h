#pragma once

#include "TestSupport.h"
#include "WaylandPasteboard.h"
#include "app/DictationEndToEndFixture.h"
#include "shell/AppState.h"
#include "shell/OrvixApp.h"
#include "transcripts/Transcript.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace orvix::test {

// After a dictation into a window that reads no paste, beside a clipboard manager that read the dictated text: that
// read was not taken for the window's paste (the panel offers the text), and the user's clipboard is given back.
inline void expectAManagersReadWasNoPaste(
    EndToEndFixture& f, WaylandPasteboard& clipboard, const Transcript& transcript)
{
    ASSERT_TRUE(waitUntil([&] { return f.app->appState()->transcriptionPasteFallback().has_value(); }))
        << "the manager's read was taken for the window's paste: no panel";
    EXPECT_EQ(f.app->appState()->transcriptionPasteFallback()->text, transcript.finalText());
    EXPECT_FALSE(clipboard.lastWriteFetched());
    EXPECT_TRUE(waitUntil([&] { return clipboard.plainText() == "the user's clipboard"; }))
        << "the user's clipboard is given back once the wait for a fetch is over";
}

// A clipboard manager that reads every new selection at once, as Klipper does on Plasma: `wl-paste --watch cat`,
// which prints what it read. Ended with the test.
class WatchingClipboardManager {
public:
    WatchingClipboardManager() = default;
    WatchingClipboardManager(const WatchingClipboardManager&) = delete;
    WatchingClipboardManager& operator=(const WatchingClipboardManager&) = delete;
    ~WatchingClipboardManager()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(int(hangGuard.count()));
    }

    bool start()
    {
        m_process.start(QStringLiteral("wl-paste"), {QStringLiteral("--watch"), QStringLiteral("cat")});
        return m_process.waitForStarted(int(hangGuard.count()));
    }

    // After a dictation into a window that reads no paste: the manager read the dictated text, that read was not
    // taken for the window's paste (the panel offers the text), and the user's clipboard is given back.
    void expectItsReadWasNoPaste(EndToEndFixture& f, WaylandPasteboard& clipboard, const Transcript& transcript)
    {
        EXPECT_TRUE(waitUntil([&] {
            m_read += m_process.readAllStandardOutput();
            return m_read.contains("Please send the report.");
        })) << "the manager read the dictated text";
        expectAManagersReadWasNoPaste(f, clipboard, transcript);
    }

private:
    QProcess m_process;
    QByteArray m_read;
};

} // namespace orvix::test
