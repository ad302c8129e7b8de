#pragma once

#include "links/DeepLinkAction.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace orvix {

namespace store {
class ModelContext;
}
class DictationCommands;
class TranscriptionMode;

// A transcription mode as the dispatch sees it: enough to match a link and to hand the mode on.
struct DeepLinkMode {
    QUuid id;
    QString name;
};

// The transcription modes of the object store. A fetch that fails returns nothing.
class DeepLinkModeSource {
public:
    virtual ~DeepLinkModeSource() = default;
    virtual std::optional<QList<DeepLinkMode>> allModes() = 0;
    virtual std::optional<QList<DeepLinkMode>> modesWithId(const QUuid& id) = 0;
};

// The transcription modes of an object store's context, read afresh for each link.
class StoreDeepLinkModeSource final : public DeepLinkModeSource {
public:
    explicit StoreDeepLinkModeSource(store::ModelContext& context) : m_context(context) { }
    std::optional<QList<DeepLinkMode>> allModes() override;
    std::optional<QList<DeepLinkMode>> modesWithId(const QUuid& id) override;
    // The stored mode of that identifier; null when there is none or the store cannot be read.
    std::shared_ptr<TranscriptionMode> mode(const QUuid& id);

private:
    store::ModelContext& m_context;
};

// Carries out the dictation actions of "orvix" links on the dictation service, leaving the windows as they are,
// and opens the settings screen for the settings link; the other actions are logged as not handled here.
class DeepLinkDispatcher : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        std::function<DictationCommands*()> dictation;
        std::function<DeepLinkModeSource*()> modes;
        std::function<void(const DeepLinkMode&)> setActiveTranscriptionMode;
        // Shows the settings screen, on the link's section when it names one.
        std::function<void(const std::optional<QString>& section)> openSettings{};
        // Opens the "Create New Mode" form in the main window.
        std::function<void()> openCreateMode = {};
    };

    explicit DeepLinkDispatcher(Dependencies dependencies, QObject* parent = nullptr);

    // Each link is parsed now and dispatched in a turn of the event loop of its own.
    void open(const QStringList& links);
    void handleDeepLinkAction(const DeepLinkAction& action);

    static bool isDictationAction(DeepLinkAction::Kind kind);

private:
    Dependencies m_deps;
};

} // namespace orvix
