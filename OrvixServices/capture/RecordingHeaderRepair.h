#pragma once

#include <QString>

namespace orvix {

// A WAV recording's header as a process that ended without closing the file may have left it: the recorder
// rewrites the lengths after each write, so a kill between a write and its header update leaves them short of the
// samples on disk, and a kill in the very first write leaves them at zero. Repairing sets the RIFF and data
// lengths from the file's size (whole sample frames only; a torn last frame is cut off), which every reader then
// trusts.
struct RecordingHeaderRepair {
    enum class Outcome {
        intact, // the lengths already matched the file
        repaired, // the lengths were rewritten
        unreadable, // not a PCM WAV, no format or data chunk, or the file could not be opened
    };
    struct Result {
        Outcome outcome = Outcome::unreadable;
        // The data chunk's length after the repair, in bytes, and the format it holds.
        qint64 dataBytes = 0;
        int sampleRate = 0;
        int channels = 0;
        int bitsPerSample = 0;
        // Seconds of audio the data chunk holds.
        double duration() const;
    };

    // Reads the header and rewrites its lengths when they disagree with the file; nothing else of it changes.
    static Result repair(const QString& path);
};

} // namespace orvix
