#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Sample recordings and transcripts for previews of the views that show
// recordings, transcripts and their versions, and for their tests. Held in
// memory only; nothing here is ever saved to the user's store.
//
// This file holds the sample values: the texts and one description per sample
// record. The records themselves are built from these descriptions.

namespace orvix::PreviewSamples {

// Three versions of one meeting's text, each a little longer.
inline constexpr QStringView meetingText1
    = u"Good morning everyone, let's start today's meeting to discuss the quarterly results.";
inline constexpr QStringView meetingText2 = u"Good morning everyone, let's start today's meeting to discuss the "
                                            u"quarterly results and review our progress.";
inline constexpr QStringView meetingText3 = u"Good morning everyone, let's start today's meeting to discuss the "
                                            u"quarterly results, review our progress, and plan for the next quarter.";
inline constexpr QStringView loremText = u"This lorem ipsum doler lorem ipsum doler tona. This is a test "
                                         u"transcription. Lorem ipsum doler onta tona.";
inline constexpr QStringView longTextSentence
    = u"This is a test transcription text that shows how the view looks with some content.";
// A plan in Markdown: three sections of bullets, tasks and a numbered list.
inline constexpr QStringView markdownDocument
    = u"    ### New Architecture Plan\n"
      u"    - **Application Memory**: Remember the last mode used in each app or website.\n"
      u"    - **Mode Restoration**: Switch back to that mode when the user returns.\n"
      u"    - **Selection Logic**: Pick a mode when a recording starts:\n"
      u"      - Website in a browser → the mode remembered for that domain\n"
      u"      - Any other app → the mode remembered for its bundle identifier\n"
      u"      - Nothing remembered → keep the current default mode.\n"
      u"\n"
      u"    ### Additional Requirements\n"
      u"    - [ ] Store the mapping locally and sync it across all devices\n"
      u"    - [ ] Let the user clear a remembered mode in settings\n"
      u"    - [ ] Never override a mode picked by hand during the session\n"
      u"\n"
      u"    ### Implementation Priority\n"
      u"    1. Record the active mode per app and per website\n"
      u"    2. Restore the remembered mode when focus changes\n"
      u"    3. Add settings to review and reset remembered modes";

// The sentence 17 times, joined by single spaces.
QString longText();

// The recording a sample transcript points to.
struct RecordingSample {
    QString filename; // also the original filename
    QString filePath;
    double duration = 0; // seconds
    // Common to every sample recording.
    static constexpr qint64 fileSize = 0;
    static constexpr qint64 sampleRate = 16000;
    static constexpr qint64 bitRate = 128000;
    static constexpr qint64 numberOfChannels = 1;
    static constexpr QStringView audioFormat = u"m4a";
};

// The recording that the three meeting versions and the Markdown sample share.
RecordingSample multiTranscriptAudioRecording();

// One sample transcript, by the public name it is read under.
struct TranscriptSample {
    QString name;
    // Whether it points to the shared recording; otherwise it has its own.
    bool sharesRecording = false;
    RecordingSample recording;
    // "Dictation", "Email" or "Document Writing"; a new mode object per sample.
    std::optional<QString> modeName;
    QString status; // raw transcription status
    qint64 version = 1;
    bool isActive = true;
    // The sample whose id becomes the parent id.
    std::optional<QString> parentName;
    // Seconds by which its creation lies before the moment it is built.
    qint64 age = 0;
    QString text;
    std::optional<QString> processedText;
    // Common to every sample transcript.
    static constexpr QStringView language = u"en";
};

// The ten sample transcripts.
QList<TranscriptSample> transcriptSamples();
std::optional<TranscriptSample> transcriptSample(QStringView name);

// The names in `mockTranscriptions`, in order: nine of the ten, without the
// Markdown sample.
QList<QString> mockTranscriptionNames();

} // namespace orvix::PreviewSamples
