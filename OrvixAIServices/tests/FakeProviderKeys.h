/*
 * Supplies provider tests with an in-memory key store and a generated audio file, so neither a
 * keychain nor a recording is needed. All key methods work on one public hash, which a test may
 * also fill directly.
 */
#pragma once

#include "providers/APIKeyManager.h"

#include <QHash>

namespace orvix::test {

// Keys held in memory for provider clients under test.
class FakeProviderKeys : public APIKeyManaging {
public:
    QHash<AIProvider::Configurable, QString> keys;

    std::optional<QString> getAPIKey(AIProvider::Configurable provider) const override
    {
        const auto found = keys.constFind(provider);
        // A missing entry gives nullopt, while a stored empty string still comes back as a key.
        return found == keys.cend() ? std::nullopt : std::optional<QString>(*found);
    }
    bool hasAPIKey(AIProvider::Configurable provider) const override { return keys.contains(provider); }
    void loadAPIKeysFromKeychain() override { }
    QCoro::Task<> loadAPIKeysFromKeychainAsync() override { co_return; }
    QList<AIProvider::Configurable> getAvailableAPIKeyTypes() const override { return keys.keys(); }
    // A null key removes the entry, after which hasAPIKey answers false.
    void updateAPIKey(const std::optional<QString>& key, AIProvider::Configurable provider) override
    {
        if (key)
            keys.insert(provider, *key);
        else
            keys.remove(provider);
    }
    bool storeAPIKey(const QString& key, AIProvider::Configurable provider) override
    {
        keys.insert(provider, key);
        return true;
    }
    // True when an entry was there to remove; a second delete of the same provider gives false.
    bool deleteAPIKey(AIProvider::Configurable provider) override { return keys.remove(provider) > 0; }
    bool clearAllAPIKeys() override
    {
        keys.clear();
        return true;
    }
    QVariantHash getDebugInfo() const override { return {}; }
};

// A 16-bit mono PCM WAV file of `samples` samples of a quiet tone.
inline QByteArray generatedWav(int samples, int sampleRate = 16000)
{
    QByteArray pcm;
    pcm.reserve(samples * 2);
    for (int i = 0; i < samples; ++i) {
        // A ramp that repeats every 32 samples and runs from -1024 to 960, which at 16000 Hz makes
        // 500 cycles a second.
        const qint16 value = qint16((i % 32) * 64 - 1024);
        // WAV stores samples low byte first, whatever the byte order of the machine.
        pcm.append(char(value & 0xff));
        pcm.append(char((value >> 8) & 0xff));
    }
    const auto le32 = [](quint32 v) {
        const char bytes[] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
        // The explicit length keeps zero bytes, which would otherwise end the string early.
        return QByteArray(bytes, 4);
    };
    const auto le16 = [](quint16 v) {
        const char bytes[] = {char(v & 0xff), char((v >> 8) & 0xff)};
        return QByteArray(bytes, 2);
    };
    // The RIFF size leaves out its own first 8 bytes, hence 36 of the 44 header bytes plus the
    // data: 16000 samples give 32000 data bytes, a size field of 32036 and a byte rate of 32000.
    QByteArray wav = "RIFF" + le32(quint32(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1)
        + le32(quint32(sampleRate)) + le32(quint32(sampleRate * 2)) + le16(2) + le16(16) + "data"
        + le32(quint32(pcm.size()));
    return wav + pcm;
}

} // namespace orvix::test
