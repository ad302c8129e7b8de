#pragma once

#include "behaviors/ApplicationKeyFilter.h"

class QQuickItem;

namespace orvix {

// Tab and Shift+Tab in a multi-line text area move the keyboard on to the next or the previous control, as from a
// one-line field. Qt Quick's TextEdit (and so TextArea) types a tab character for Tab instead, and a keyboard user
// who comes to a prompt's area could never get past it to what follows on the page (a mode's instructions stood
// before its completion command). Installed on the application, it sees the key before the window hands it to the
// area, and moves the focus as the window's Tab chain has it, with the reason Tab gives (so the next control's ring
// shows). Tab with Ctrl or Alt, and every other key, go to the area as before.
class TextAreaTabFocus final : public ApplicationKeyFilter {
    Q_OBJECT
public:
    using ApplicationKeyFilter::ApplicationKeyFilter;

    // Whether Tab pressed on `item` (the focused item) leaves it for the next control rather than typing.
    static bool movesFocusOnTab(const QQuickItem* item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace orvix
