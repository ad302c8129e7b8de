#pragma once

#include <QProxyStyle>

namespace orvix {

// The style of the tray's pickers: the entry in use marked by a check mark in the menu's text colour, whatever the
// desktop's style draws for an exclusive choice (Fusion draws a dot, others a framed image); the entries stay
// checkable, so that assistive technology reads the choice as before.
class MenuCheckMarkStyle : public QProxyStyle {
public:
    MenuCheckMarkStyle();
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override;
};

} // namespace orvix
