#pragma once

#include "TestSupport.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace orvix::test {

// Runs espeak-ng or sox and says whether it succeeded.
inline bool runSoundTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(int(hangGuard.count())) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// Spoken English (or espeak-ng's `voice`) at 140 words a minute over a faint fixed-seed noise floor, six seconds
// long, as a recording would be: the path of the file in `dir`, empty when a tool failed.
inline QString spokenRecording(
    const TempDir& dir, const QString& sentence, const QString& voice = QStringLiteral("en-us"))
{
    const QString speech = dir.filePath("speech.wav");
    const QString noise = dir.filePath("noise.wav");
    const QString mixed = dir.filePath("dictation.wav");
    if (!runSoundTool("espeak-ng", {"-v", voice, "-s", "140", "-w", speech, sentence})
        || !runSoundTool(
            "sox", {"-R", "-n", "-r", "22050", "-c", "1", "-b", "16", noise, "synth", "6", "pinknoise", "vol", "0.01"})
        || !runSoundTool("sox", {"-R", "-m", speech, noise, mixed, "trim", "0", "6"}))
        return {};
    return mixed;
}

} // namespace orvix::test
