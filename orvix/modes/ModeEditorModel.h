#pragma once

#include "modes/ModeForm.h"

#include <memory>

namespace orvix {

class ToolDefinition;
class TranscriptionMode;

// The page that edits a stored mode: its name and icon (user modes only), its instructions (the prompt of its
// primary prompt tool; the meeting mode shows its templates instead), and its settings. Edits stay in the
// working copy until Save or Back. Saving touches only the primary prompt tool (updated, made or deleted; the
// mode's other tools stay, in their order), writes through the screens' save function, and registers the
// shortcut only once the store took the mode. A refused save or delete leaves the page open with every edit,
// the records as they were stored and the registry unchanged.
class ModeEditorModel : public ModeFormModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("App.modeEditors makes it")
    Q_PROPERTY(QString modeId READ modeIdText CONSTANT)
    Q_PROPERTY(QString storedName READ storedName NOTIFY loaded)
    Q_PROPERTY(bool canRename READ canRename CONSTANT)
    Q_PROPERTY(bool canDelete READ canDelete CONSTANT)
    Q_PROPERTY(bool usesMeetingModeEditor READ usesMeetingModeEditor CONSTANT)
    Q_PROPERTY(bool hasChanges READ hasChanges NOTIFY validityChanged)
    Q_PROPERTY(bool canSave READ canSave NOTIFY validityChanged)
public:
    ModeEditorModel(
        ModeScreenDependencies dependencies, std::shared_ptr<TranscriptionMode> mode, QObject* parent = nullptr);

    const std::shared_ptr<TranscriptionMode>& mode() const { return m_mode; }
    QString modeIdText() const;
    QString storedName() const;
    bool canRename() const;
    bool canDelete() const;
    bool usesMeetingModeEditor() const;

    // Fills the working copy from the mode (each time the page comes on screen). A stored model equal to the
    // current default opens as following the default.
    Q_INVOKABLE void loadModeData();
    bool hasChanges() const;
    bool canSave() const { return hasChanges() && isValid(); }
    // The edits into the mode, its primary prompt tool and the shortcut registry; false when the store refused
    // or an entry is not acceptable (the page then stays as it is).
    Q_INVOKABLE bool saveChanges();
    // Back: saves what is acceptable (a name that is not keeps the stored one) and leaves once the store took
    // it; true when the page may leave.
    Q_INVOKABLE bool handleBack();
    // Deletes the mode with every tool it has, then its shortcut; false when it may not or the store refused.
    Q_INVOKABLE bool deleteMode();

    std::shared_ptr<ToolDefinition> primaryPromptTool() const;
    std::optional<QString> normalizedCompletionCommand() const;

signals:
    void loaded();
    // The page leaves (after a save, Back or a delete).
    void dismissed();

protected:
    QUuid ownModeId() const override;
    void instructionsChanged() override;

private:
    bool save(bool keepStoredName);

    std::shared_ptr<TranscriptionMode> m_mode;
    QStringList m_applications;
    QStringList m_domains;
};

} // namespace orvix
