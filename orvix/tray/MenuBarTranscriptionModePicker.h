#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QActionGroup;
class QMenu;

namespace orvix {

class TranscriptionMode;
class TranscriptionModeSelection;
namespace store {
class ModelContext;
}

// The tray's list of transcription modes, filled into the submenu the menu gives it: every mode a user
// may start a transcription with, the active one first and marked, the rest by name. Choosing one makes
// it the active mode as the user's own choice.
class MenuBarTranscriptionModePicker : public QObject {
    Q_OBJECT
public:
    MenuBarTranscriptionModePicker(store::ModelContext* context, QMenu& menu, QObject* parent = nullptr);

    void setModeSelection(TranscriptionModeSelection* selection);
    // Reads the modes again and redraws the list; the menu calls it each time it opens, and a save of
    // the store or a change of the active mode does it too.
    void reload();

    // The active mode, as the installed selection tells it; none before one is installed.
    std::shared_ptr<TranscriptionMode> activeMode() const;
    // The modes as listed.
    const QList<std::shared_ptr<TranscriptionMode>>& modes() const { return m_modes; }

    // The Dictation mode first, then by name (plain comparison: upper case before lower case); the mode in use is
    // marked where it stands, so that a choice moves nothing under the pointer.
    static QList<std::shared_ptr<TranscriptionMode>> ordered(QList<std::shared_ptr<TranscriptionMode>> modes);

signals:
    // The list or its mark was redrawn, or the active mode changed.
    void changed();

private:
    void rebuild();

    store::ModelContext* m_context;
    QMenu& m_menu;
    QPointer<TranscriptionModeSelection> m_selection;
    QPointer<QActionGroup> m_group;
    QList<std::shared_ptr<TranscriptionMode>> m_modes;
};

} // namespace orvix
