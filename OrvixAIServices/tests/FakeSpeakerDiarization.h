#pragma once

#include "local/SpeakerDiarization.h"

#include <QMutex>
#include <QMutexLocker>

#include <functional>
#include <memory>

namespace orvix::test {

// A diarizer that answers what the test scripts for each slice, records what it was given, and counts resets.
// Called on a pool thread under its labeler's lock; tests read it after an awaited call.
class ScriptedOnlineDiarizer : public OnlineSpeakerDiarizer {
public:
    struct Call {
        QList<float> samples;
        int sampleRate = 0;
        double startTime = 0;
    };
    using Answer = std::function<QList<OnDeviceDiarizerSegment>(const Call&)>;

    QList<OnDeviceDiarizerSegment> diarize(const QList<float>& samples, int sampleRate, double startTime) override
    {
        Answer current;
        {
            QMutexLocker lock(&m_mutex);
            m_calls.append({samples, sampleRate, startTime});
            current = m_answer;
        }
        if (!current)
            return {};
        return current({samples, sampleRate, startTime});
    }
    void resetSpeakers() override
    {
        QMutexLocker lock(&m_mutex);
        ++m_resets;
    }

    void setAnswer(Answer answer)
    {
        QMutexLocker lock(&m_mutex);
        m_answer = std::move(answer);
    }
    QList<Call> calls()
    {
        QMutexLocker lock(&m_mutex);
        return m_calls;
    }
    int resets()
    {
        QMutexLocker lock(&m_mutex);
        return m_resets;
    }

private:
    QMutex m_mutex;
    Answer m_answer;
    QList<Call> m_calls;
    int m_resets = 0;
};

// An engine whose files, downloads and loading the test controls; every load hands out the same diarizer.
class ScriptedDiarizationEngine : public SpeakerDiarizationEngine {
public:
    QString repositoryFolderName() const override { return QStringLiteral("scripted-diarization"); }
    QStringList requiredModelFiles() const override { return requiredFiles; }
    void downloadModels(const QString&) override
    {
        QMutexLocker lock(&m_mutex);
        ++downloads;
        if (failDownload)
            throw OnDeviceEngineError(QStringLiteral("download failed"));
    }
    std::shared_ptr<OnlineSpeakerDiarizer> loadDiarizer(const QString& folder) override
    {
        QMutexLocker lock(&m_mutex);
        ++loads;
        loadedFolder = folder;
        if (failLoad)
            throw OnDeviceEngineError(QStringLiteral("load failed"));
        return diarizer;
    }

    QStringList requiredFiles;
    bool failDownload = false;
    bool failLoad = false;
    int downloads = 0;
    int loads = 0;
    QString loadedFolder;
    std::shared_ptr<ScriptedOnlineDiarizer> diarizer = std::make_shared<ScriptedOnlineDiarizer>();

private:
    QMutex m_mutex;
};

} // namespace orvix::test
