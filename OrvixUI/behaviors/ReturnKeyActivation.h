#pragma once

#include "behaviors/ApplicationKeyFilter.h"

class QKeyEvent;
class QQuickItem;

namespace orvix {

// Return and Enter press the focused button as Space does. Qt Quick's buttons, switches and check boxes take
// Space only; a keyboard user expects Return to work as well. Installed on the application, it sees the key
// before the window hands it to its items, and gives the focused button a Space press and release in its
// place, so each control reacts exactly as to Space (a switch toggles, a check box checks, a button clicks
// once). Items that are not buttons, shortcuts bound to Return (a sheet's confirming button) and Return with
// a modifier keep the key.
class ReturnKeyActivation final : public ApplicationKeyFilter {
    Q_OBJECT
public:
    using ApplicationKeyFilter::ApplicationKeyFilter;

    // Whether Return pressed on `item` (the focused item) stands for Space.
    static bool activatesAsSpace(const QQuickItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The Return press turned into Space, so that its release (and its repeats) are eaten too.
    int m_heldKey = 0;
};

} // namespace orvix
