#pragma once

#include "account/UserProfile.h"
#include "home/HomeRecentRows.h"

#include <qcoro/qcorotask.h>

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvix {

class AppState;
class AudioRecording;
class Navigator;
class Pasteboard;
class RecordSaver;
class Retranscriber;
class Settings;
class ToastManager;
class Transcript;
class TranscriptionMode;
class UnifiedPermissionsManager;
namespace store {
class ModelContext;
}

// The rules of Home's texts and lists, apart so that they are tested as tables.
struct HomeRules {
    // 1,200 as "1.2K" in English: ICU's compact-short notation of the current locale.
    static QString compactCount(qint64 value);
    static QString wordsText(const UserProfile& profile);
    // Whole words per minute; "—" for a speed that is not a finite number in range.
    static QString wordsPerMinuteText(const UserProfile& profile);
    // Typing the words at 38 a minute, less the time dictated: "0s", "59s", "1m", "23h", "1d"; "—" out of range.
    static QString timeSavedText(const UserProfile& profile);
    static QString durationText(qint64 seconds);

    // "TODAY", "YESTERDAY", else "MARCH 5, 2026" in the current locale.
    static QString dayTitle(const QDate& day, const QDate& today);
    // "03:45 PM" in the current locale and zone.
    static QString timeText(const QDateTime& createdAt);

    // The row's preview: blank text is "No voice found in recording", a silent one kept as stored, other runs of
    // white space made single spaces.
    static QString displayText(const QString& sourceText);
    static bool isSilentText(const QString& displayText);
    // "processing", "failed", "silent", "empty" or "completed".
    static QString rowStatus(const Transcript& transcript);

    // A free name for a copy in the same folder: "a.wav", "a copy.wav", "a copy 2.wav", …
    static QString uniqueDestination(const QString& candidate);

    // "Orvix needs Microphone permissions to function properly. Please grant access to continue." Only the
    // microphone is named: dictation pastes without the desktop's accessibility, which most desktops leave off, so
    // a banner at every start saying Orvix cannot work without it would be untrue. Onboarding and the permissions
    // settings offer it for what it adds.
    static QString permissionsMessage(bool hasMicrophone);

    // The dictation mode, then by name: using a mode moves no card.
    static QList<std::shared_ptr<TranscriptionMode>> carouselOrder(QList<std::shared_ptr<TranscriptionMode>> modes);

    static constexpr int recentLimit = 15;
    static constexpr std::chrono::seconds recentWindow{7 * 24 * 3600};
};

// The Home screen: the modes carousel and the mode the next dictation uses, the tools, the permissions banner,
// the statistics, and the last week's transcripts with their actions. Home's own stack of screens is a list of
// routes here ("createMode", "editMode", "fileTranscription") that the view's StackView shows; requests from
// the tray and the sidebar are served from the navigator.
class HomeViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application creates it")
    // [{id, name, icon, isActive}], in the carousel's order.
    Q_PROPERTY(QVariantList modes READ modes NOTIFY modesChanged)
    Q_PROPERTY(QString activeModeId READ activeModeId NOTIFY modesChanged)
    // The last week's transcripts, newest first, with their days' headings.
    Q_PROPERTY(HomeRecentRows* recentRows READ recentRows CONSTANT)
    Q_PROPERTY(QString wordsText READ wordsText NOTIFY statisticsChanged)
    Q_PROPERTY(QString wordsPerMinuteText READ wordsPerMinuteText NOTIFY statisticsChanged)
    Q_PROPERTY(QString timeSavedText READ timeSavedText NOTIFY statisticsChanged)
    Q_PROPERTY(bool showsPermissionsBanner READ showsPermissionsBanner NOTIFY permissionsChanged)
    Q_PROPERTY(QString permissionsMessage READ permissionsMessage NOTIFY permissionsChanged)
    // [{kind, modeId, modeFound}], the screens pushed over Home's root.
    Q_PROPERTY(QVariantList routes READ routes NOTIFY routesChanged)
public:
    struct Dependencies {
        store::ModelContext& context;
        RecordSaver& saver;
        Settings& settings;
        AppState& appState;
        Navigator& navigator;
        ToastManager& toasts;
        Pasteboard& pasteboard;
        Retranscriber& retranscriber;
        // The mode the next dictation uses, and the user's choice of another (stamps its last use).
        std::function<std::shared_ptr<TranscriptionMode>()> activeMode;
        std::function<void(std::shared_ptr<TranscriptionMode>)> activateMode;
        // The exported file of a deleted transcript, removed by its recorded path (only ours, in the folder).
        std::function<void(QString path)> removeTranscriptFile;
        std::function<std::optional<QString>(const QString& title, const QString& message)> chooseFolder;
        // Absent under test: no banner.
        UnifiedPermissionsManager* permissions = nullptr;
        // What the language model does now for a transcript being processed ("Writing notes…"); empty otherwise.
        std::function<QString(const QUuid& transcriptId)> processingActivity = {};
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    };

    explicit HomeViewModel(Dependencies dependencies, QObject* parent = nullptr);

    QVariantList modes() const;
    QString activeModeId() const;
    // Each row's entry: {id, time, status, text, canCopy, canRetry, hasAudio}.
    HomeRecentRows* recentRows() const { return m_recentRows; }
    QString wordsText() const;
    QString wordsPerMinuteText() const;
    QString timeSavedText() const;
    bool showsPermissionsBanner() const;
    QString permissionsMessage() const;
    QVariantList routes() const;

    // The carousel, the recent list and the statistics read afresh; every save of the context does the first two.
    Q_INVOKABLE void reload();
    // The active mode changed elsewhere (a shortcut, the tray).
    void activeModeChanged();
    // A transcription's stage changed: the rows being processed say what is happening.
    void processingActivityChanged();

    // A click on the card: the next dictation uses this mode.
    Q_INVOKABLE void activateMode(const QString& modeId);
    // The card's edit button: the mode's editor.
    Q_INVOKABLE void editMode(const QString& modeId);
    Q_INVOKABLE void createMode();
    Q_INVOKABLE void openFileTranscription();
    // The stack's back action.
    Q_INVOKABLE void popRoute();

    Q_INVOKABLE void copyTranscript(const QString& transcriptId);
    Q_INVOKABLE void viewTranscript(const QString& transcriptId);
    Q_INVOKABLE void retryTranscript(const QString& transcriptId);
    Q_INVOKABLE void deleteTranscript(const QString& transcriptId);
    // The recording's audio into a folder the user picks, under a free name; the path written, or empty.
    Q_INVOKABLE QString downloadAudio(const QString& transcriptId);

    Q_INVOKABLE void requestMissingPermissions();
    Q_INVOKABLE void openSettingsForMissingPermission();

    // Home came on screen: pending requests are served. Home left it: the stack goes back to its root.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void disappeared();

signals:
    void modesChanged();
    void statisticsChanged();
    void permissionsChanged();
    void routesChanged();
    // Asks the Transcribe Files view on the stack to open its chooser (the tray's request).
    void chooseFilesRequested();

private:
    struct Route {
        QString kind;
        QUuid modeId;
    };
    std::shared_ptr<Transcript> transcript(const QString& id) const;
    std::shared_ptr<TranscriptionMode> mode(const QUuid& id) const;
    void reloadModes();
    void reloadRecent();
    void serveFileTranscriptionRequest();
    void serveReturnToStart();
    void pushRoute(Route route);
    QCoro::Task<void> retry(std::shared_ptr<AudioRecording> recording, std::shared_ptr<TranscriptionMode> mode);
    QCoro::Task<void> requestPermissions(QList<int> missing);

    Dependencies m_dependencies;
    QList<std::shared_ptr<TranscriptionMode>> m_modes;
    HomeRecentRows* const m_recentRows = new HomeRecentRows(this);
    QList<Route> m_routes;
    bool m_isShown = false;
};

} // namespace orvix
