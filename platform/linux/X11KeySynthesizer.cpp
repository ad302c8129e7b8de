#include "X11KeySynthesizer.h"

#include "constants/LinuxApplicationIdentifiers.h"

#include <algorithm>
#include <functional>

#include <QByteArray>
#include <QSet>
#include <QStringList>

// Xlib defines macros (Bool, None, Status…) that clash with Qt; it is included last.
#include "X11Windows.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace orvix {

struct X11KeySynthesizer::Connection {
    Display* display = nullptr;
    bool xtest = false;
    ~Connection()
    {
        if (display)
            XCloseDisplay(display);
    }
};

namespace {

// The WM_CLASS names of the window with the input focus, or of its nearest ancestor that has them.
QStringList focusedWindowClasses(Display* display)
{
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == PointerRoot)
        return {};
    for (Window window : x11::windowAndAncestors(display, focus)) {
        XClassHint hint{};
        if (XGetClassHint(display, window, &hint)) {
            QStringList classes{QString::fromLocal8Bit(hint.res_name), QString::fromLocal8Bit(hint.res_class)};
            XFree(hint.res_name);
            XFree(hint.res_class);
            return classes;
        }
    }
    return {};
}

// False, with nothing sent, when the keyboard map has no key for one of the keysyms: keycode 0 is no key,
// and pressing it would leave the target without the combination while the paste counts as sent.
bool tap(Display* display, const QList<KeySym>& modifiers, KeySym key,
    const std::function<void(const QList<quint32>&)>& expectEchoes)
{
    QList<KeyCode> modifierCodes;
    for (KeySym modifier : modifiers)
        modifierCodes.append(XKeysymToKeycode(display, modifier));
    const KeyCode code = XKeysymToKeycode(display, key);
    if (code == 0 || modifierCodes.contains(KeyCode(0)))
        return false;
    expectEchoes(QList<quint32>(modifiers.begin(), modifiers.end()));
    for (KeyCode modifier : modifierCodes)
        XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto it = modifierCodes.rbegin(); it != modifierCodes.rend(); ++it)
        XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XFlush(display);
    return true;
}

} // namespace

X11KeySynthesizer::X11KeySynthesizer(const QString& displayName) : m_connection(std::make_unique<Connection>())
{
    const QByteArray name = displayName.toLocal8Bit();
    if (displayName.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    m_connection->display = XOpenDisplay(displayName.isEmpty() ? nullptr : name.constData());
    if (!m_connection->display)
        return;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    m_connection->xtest = XTestQueryExtension(m_connection->display, &eventBase, &errorBase, &major, &minor);
}

X11KeySynthesizer::~X11KeySynthesizer() = default;

bool X11KeySynthesizer::isAvailable()
{
    return m_connection->display && m_connection->xtest;
}

bool X11KeySynthesizer::modifiersHeld()
{
    if (!isAvailable())
        return false;
    Display* display = m_connection->display;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (KeySym modifier : {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R, XK_Alt_L, XK_Alt_R, XK_Meta_L,
             XK_Meta_R, XK_Super_L, XK_Super_R, XK_ISO_Level3_Shift}) {
        const KeyCode code = XKeysymToKeycode(display, modifier);
        if (code != 0 && (keys[code / 8] & (1 << (code % 8))))
            return true;
    }
    return false;
}

bool X11KeySynthesizer::send(Combination combination)
{
    if (!isAvailable())
        return false;
    Display* display = m_connection->display;
    const auto expect = [this](const QList<quint32>& keysyms) { expectEchoes(keysyms); };
    switch (combination) {
    case Combination::paste:
        if (pastesPrimarySelection())
            return tap(display, {XK_Shift_L}, XK_Insert, expect);
        return tap(display, focusIsTerminal() ? QList<KeySym>{XK_Control_L, XK_Shift_L} : QList<KeySym>{XK_Control_L},
            XK_v, expect);
    case Combination::selectAll:
        return tap(display, {XK_Control_L}, XK_a, expect);
    case Combination::submit:
        return tap(display, {}, XK_Return, expect);
    }
    return false;
}

bool X11KeySynthesizer::focusIsClientWindow()
{
    if (!isAvailable())
        return false;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_connection->display, &focus, &revert);
    return focus != None && focus != PointerRoot;
}

bool X11KeySynthesizer::focusIsTerminal()
{
    if (!m_connection->display)
        return false;
    const QStringList classes = focusedWindowClasses(m_connection->display);
    return std::any_of(classes.begin(), classes.end(), &X11KeySynthesizer::isTerminalWindowClass);
}

bool X11KeySynthesizer::pastesPrimarySelection()
{
    if (!m_connection->display)
        return false;
    const QStringList classes = focusedWindowClasses(m_connection->display);
    return std::any_of(classes.begin(), classes.end(), &X11KeySynthesizer::isPrimaryPasteWindowClass);
}

bool X11KeySynthesizer::isPrimaryPasteWindowClass(const QString& windowClass)
{
    // xterm's keys paste only the primary selection (Shift+Insert); it types Ctrl+Shift+V as a Ctrl+V.
    return windowClass.compare(QLatin1String("xterm"), Qt::CaseInsensitive) == 0
        || windowClass.compare(QLatin1String("uxterm"), Qt::CaseInsensitive) == 0;
}

bool X11KeySynthesizer::isTerminalWindowClass(const QString& windowClass)
{
    return ApplicationIdentifiers::isTerminal(windowClass);
}

} // namespace orvix
