#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace orvix {

class DelayScheduler;
class Settings;

// Gives the on-device recogniser's memory back after a stretch without recognition: every load and every end of
// a recognition starts the wait again, of `localModelIdleUnloadMinutes` (0 never unloads). Once it has passed with
// nothing running the loaded models are dropped, and the warm-up's record of them with them, so that the next
// dictation's start (which warms the model it will use) loads it again while the audio is captured; with
// something running (a dictation recognised while it is recorded, too) it starts again.
class LocalModelIdleUnload : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        Settings& settings;
        DelayScheduler& scheduler;
        // Whether a model is loaded, and whether a recognition or warm-up is running.
        std::function<bool()> hasLoadedModels;
        std::function<bool()> isInUse;
        // Drops the loaded models and forgets that they were warmed.
        std::function<void()> unload;
    };

    // The choices the settings offer, in minutes; 0 is "Never".
    static constexpr int choices[] = {5, 15, 30, 60, 0};
    // Each choice as {"id": minutes as text, "title"}.
    static QVariantList options();
    static QString title(int minutes);

    explicit LocalModelIdleUnload(Dependencies dependencies, QObject* parent = nullptr);

    // A model was loaded or a recognition ended.
    void noteUse();
    int idleMinutes() const;

private:
    void schedule();

    Dependencies m_deps;
    // Each wait's own number: only the latest one unloads.
    quint64 m_generation = 0;
};

} // namespace orvix
