/*
 * Lists the transcription modes in a submenu and passes a click on to the installed selection.
 * reload fetches the modes from the store and then calls rebuild, which sorts them and redraws the
 * items; a change of the active mode or of the selection needs rebuild alone. Both paths end in
 * changed, which tells the owner to update the submenu's title. Context and selection may each be
 * null, giving an empty list or disabled items.
 */
#include "tray/MenuBarTranscriptionModePicker.h"

#include "logging/AppLogger.h"
#include "modes/TranscriptionMode.h"
#include "shell/TranscriptionModeSelection.h"
#include "store/ModelContext.h"
#include "tray/MenuSymbols.h"

#include <QActionGroup>
#include <QMenu>

namespace orvix {

namespace {
const Logger& modePickerLog()
{
    static const Logger logger(QStringLiteral("MenuBarTranscriptionModePicker"));
    return logger;
}
} // namespace

MenuBarTranscriptionModePicker::MenuBarTranscriptionModePicker(
    store::ModelContext* context, QMenu& menu, QObject* parent)
    : QObject(parent)
    , m_context(context)
    , m_menu(menu)
{
    if (m_context)
        connect(m_context, &store::ModelContext::didSave, this, &MenuBarTranscriptionModePicker::reload);
    reload();
}

void MenuBarTranscriptionModePicker::setModeSelection(TranscriptionModeSelection* selection)
{
    if (m_selection)
        m_selection->disconnect(this);
    // The pointer is replaced before rebuild, which reads the active mode and the enabled state
    // from it.
    m_selection = selection;
    if (selection)
        connect(selection, &TranscriptionModeSelection::activeTranscriptionModeChanged, this,
            &MenuBarTranscriptionModePicker::rebuild);
    rebuild();
}

std::shared_ptr<TranscriptionMode> MenuBarTranscriptionModePicker::activeMode() const
{
    return m_selection ? m_selection->activeTranscriptionMode() : nullptr;
}

QList<std::shared_ptr<TranscriptionMode>> MenuBarTranscriptionModePicker::ordered(
    QList<std::shared_ptr<TranscriptionMode>> modes)
{
    // A stable sort keeps modes that compare equal in their existing order, so sorting the same
    // list again on each rebuild does not shuffle them.
    std::stable_sort(modes.begin(), modes.end(), [](const auto& a, const auto& b) { return a->isListedBefore(*b); });
    return modes;
}

void MenuBarTranscriptionModePicker::reload()
{
    // Cleared before the fetch, so a failed read leaves an empty list rather than the earlier
    // modes.
    m_modes.clear();
    if (m_context) {
        try {
            m_modes = m_context->fetch(store::FetchDescriptor<TranscriptionMode>{
                TranscriptionMode::userInitiatedTranscriptionPredicate(), {}, {}});
        } catch (const std::exception& error) {
            modePickerLog().warning(
                QStringLiteral("Transcription modes could not be read: ") + QString::fromUtf8(error.what()));
        }
    }
    rebuild();
}

void MenuBarTranscriptionModePicker::rebuild()
{
    const std::shared_ptr<TranscriptionMode> active = activeMode();
    m_modes = ordered(m_modes);
    // A summarizer cannot start a transcription, so it is never the marked item.
    const bool markActive = active && active->kind() != TranscriptionModeKind::summarizer;

    clearMenuLater(m_menu);
    // A choice can come back here through activeTranscriptionModeChanged while the clicked action
    // is still delivering its signal, so the group's deletion is left to the event loop.
    if (m_group)
        m_group->deleteLater();
    m_group = new QActionGroup(this);
    m_group->setExclusive(true);
    for (const std::shared_ptr<TranscriptionMode>& mode : std::as_const(m_modes)) {
        QAction* action = m_menu.addAction(mode->name());
        m_group->addAction(action);
        // No image beside the name: the styles draw a checked item's image in a frame in place of its check
        // mark, and the mark is what tells the mode in use. The submenu's own title shows the mode's image.
        action->setCheckable(true);
        // Compared by id, because the fetched object and the selection's active mode need not be
        // the same instance.
        action->setChecked(markActive && mode->id() == active->id());
        action->setEnabled(m_selection != nullptr);
        // A weak pointer keeps the menu item from extending the mode's life. If the mode is gone
        // by the time of the click, lock gives null and the click does nothing.
        std::weak_ptr<TranscriptionMode> weak = mode;
        connect(action, &QAction::triggered, this, [this, weak] {
            const std::shared_ptr<TranscriptionMode> chosen = weak.lock();
            if (!chosen || !m_selection)
                return;
            modePickerLog().info(QStringLiteral("🎯 User selected transcription mode from menu: ") + chosen->name());
            m_selection->setActiveTranscriptionMode(chosen, true);
        });
    }
    emit changed();
}

} // namespace orvix
