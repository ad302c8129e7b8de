/*
 * Turns the facts found about the session into rows of status and advice for the user, then
 * refines them as consents and answers come in. DesktopSupport::describe makes the starting state,
 * with flags that tell the later steps whether they apply. Each of those steps copies the object,
 * rewrites the one row whose id it looks for and returns the copy, so they can be chained in any
 * order on a describe result. The outcome is finally flattened into a map for QML, without the
 * internal flags.
 */
#include "shortcuts/DesktopSupport.h"

#include "shortcuts/CompositorShortcutBindings.h"

#include <QVariantList>

namespace orvix {

namespace {

// kde and other share the shortcut advice; they part further down, in the plasma flag and the
// applications row.
enum class KnownDesktop { sway, hyprland, gnome, kde, other };

KnownDesktop knownDesktopOf(const QString& currentDesktop)
{
    // XDG_CURRENT_DESKTOP is a colon-separated list, most specific first ("ubuntu:GNOME").
    const QString names = currentDesktop.toLower();
    // Looks for a part of the text in any letter case, so "ubuntu:GNOME" gives gnome. The tests
    // run in order and the first hit wins where the list holds several known names; an empty or
    // unfamiliar value ends as other.
    if (names.contains(QLatin1String("sway")))
        return KnownDesktop::sway;
    if (names.contains(QLatin1String("hyprland")))
        return KnownDesktop::hyprland;
    if (names.contains(QLatin1String("gnome")))
        return KnownDesktop::gnome;
    if (names.contains(QLatin1String("kde")))
        return KnownDesktop::kde;
    return KnownDesktop::other;
}

// These words go to QML as data through toVariantMap, not as text for the user, so they stay
// outside tr. Changing one changes the values the header promises.
QString desktopSupportStatusName(DesktopSupport::Status status)
{
    switch (status) {
    case DesktopSupport::Status::works:
        return QStringLiteral("works");
    case DesktopSupport::Status::needsSetup:
        return QStringLiteral("needsSetup");
    case DesktopSupport::Status::unavailable:
        return QStringLiteral("unavailable");
    }
    // Reached only by a value that is none of the enumerators. With no default label above, a
    // compiler can warn when a new status is left out of the switch.
    return {};
}

} // namespace

// Gives the state before any consent is known. On Wayland the rows are appended as shortcut,
// paste, applications, panels; X11 has no applications row.
DesktopSupport DesktopSupport::describe(const Facts& facts)
{
    DesktopSupport support;
    const QString shortcut = QObject::tr("Shortcut");
    const QString paste = QObject::tr("Paste into other applications");
    const QString panels = QObject::tr("Floating panels");
    // X11 returns early, with no binding lines and every flag still false. The later steps then
    // hand it back unchanged: two of them test a flag, and withShortcutsConsent tests the session
    // text.
    if (!facts.wayland) {
        support.session = QStringLiteral("X11");
        support.facilities = {{QStringLiteral("shortcut"), shortcut, Status::works,
                                  QObject::tr("Right Ctrl and the shortcuts below work in every application.")},
            {QStringLiteral("paste"), paste, Status::works, QObject::tr("Ctrl+V is typed into the focused window.")},
            {QStringLiteral("panels"), panels, Status::works, QObject::tr("Shown above other windows.")}};
        return support;
    }

    const KnownDesktop desktop = knownDesktopOf(facts.currentDesktop);
    support.plasma = facts.wayland && desktop == KnownDesktop::kde;
    // Takes the last entry of the list: "ubuntu:GNOME" gives "GNOME" and the session "Wayland
    // (GNOME)", while an empty value gives plain "Wayland". Both forms begin with "Wayland", by
    // which withShortcutsConsent recognises the session, so that beginning must stay and must not
    // be translated.
    const QString name = facts.currentDesktop.section(QLatin1Char(':'), -1).trimmed();
    support.session = name.isEmpty() ? QStringLiteral("Wayland") : QStringLiteral("Wayland (%1)").arg(name);

    const QList<CompositorShortcutBindings::Desktop> bindings = CompositorShortcutBindings::all(facts.executable);
    // Copies the lines and the place of the entry with exactly this name, case included. A name
    // that CompositorShortcutBindings::all does not hold leaves both strings empty without an
    // error, so the names in the switch below must match those given there.
    const auto bindingsOf = [&](const QString& desktopName) {
        for (const CompositorShortcutBindings::Desktop& entry : bindings) {
            if (entry.name == desktopName) {
                support.bindings = entry.lines;
                support.bindingsPlace = entry.place;
            }
        }
    };
    QString shortcutAdvice;
    switch (desktop) {
    case KnownDesktop::sway:
        bindingsOf(QStringLiteral("sway"));
        shortcutAdvice = QObject::tr("Wayland keeps keys from other applications. Add the lines below to your sway "
                                     "configuration: holding Right Ctrl then records until you let go.");
        break;
    case KnownDesktop::hyprland:
        bindingsOf(QStringLiteral("Hyprland"));
        shortcutAdvice = QObject::tr("Wayland keeps keys from other applications. Add the lines below to your "
                                     "Hyprland configuration: holding Right Ctrl then records until you let go.");
        break;
    case KnownDesktop::gnome:
        bindingsOf(QStringLiteral("GNOME"));
        shortcutAdvice = QObject::tr("Wayland keeps keys from other applications. Add two custom shortcuts in "
                                     "GNOME's keyboard settings, one to start and one to stop.");
        break;
    case KnownDesktop::kde:
    case KnownDesktop::other:
        // GNOME's entry is two plain commands with labels and no configuration syntax, so it
        // serves a desktop that has no entry of its own. Its place speaks of GNOME's settings and
        // is overwritten on the next line, which therefore has to come after the lookup.
        bindingsOf(QStringLiteral("GNOME"));
        support.bindingsPlace = QObject::tr("your desktop's keyboard shortcut settings, one shortcut each");
        shortcutAdvice = QObject::tr("Wayland keeps keys from other applications. Add two custom shortcuts in "
                                     "your desktop's keyboard settings, one to start and one to stop.");
        break;
    }
    // Every Wayland desktop starts at needsSetup; withShortcutsConsent raises the row to works
    // once the portal has bound the shortcut.
    support.facilities.append({QStringLiteral("shortcut"), shortcut, Status::needsSetup, shortcutAdvice});

    // Both are needed, one to fill the clipboard and one to press the keys. With dataControl alone
    // the paste falls to the remote desktop, if there is one.
    if (facts.dataControl && facts.virtualKeyboard)
        support.facilities.append({QStringLiteral("paste"), paste, Status::works,
            QObject::tr("Pasted through the compositor's clipboard and a virtual keyboard; X applications get "
                        "Ctrl+V as on X11.")});
    else if (facts.remoteDesktopKeys) {
        // Opens the row to withKeyboardConsent, which without this flag returns it untouched.
        support.pasteNeedsConsent = true;
        // With dataControl the clipboard can be filled, so sending Ctrl+V is enough; without it
        // the text itself has to be typed. The advice below and the one for a granted consent both
        // follow this choice.
        support.pasteTypesText = !facts.dataControl;
        support.facilities.append({QStringLiteral("paste"), paste, Status::needsSetup,
            facts.dataControl
                ? QObject::tr("Needs your consent once: the desktop asks whether Orvix may control the keyboard, "
                              "then Ctrl+V is sent to the focused window. Your answer is kept, so it is not asked "
                              "again.")
                : QObject::tr("Needs your consent once: the desktop asks whether Orvix may control the keyboard, "
                              "then the text is typed into the focused window. Your answer is kept, so it is not "
                              "asked again.")});
    } else
        support.facilities.append({QStringLiteral("paste"), paste, Status::unavailable,
            QObject::tr("This compositor lets no application type into another's window. X applications still get "
                        "the text; elsewhere it waits in a panel for you to copy. For the whole of Orvix, log in to "
                        "an X11 session.")});

    const QString applications = QObject::tr("Modes by application");
    // The compositor's own word on the focused window comes first: a Plasma session with
    // foreignToplevel does not ask KWin, and focusThroughKWin stays false.
    if (facts.foreignToplevel)
        support.facilities.append({QStringLiteral("applications"), applications, Status::works,
            QObject::tr("The compositor names the focused window, so modes follow the application you dictate "
                        "into.")});
    else if (desktop == KnownDesktop::kde) {
        // The row added here is provisional: withFocusedWindow replaces its status and advice once
        // KWin is past starting.
        support.focusThroughKWin = true;
        support.facilities.append({QStringLiteral("applications"), applications, Status::needsSetup,
            QObject::tr("Asking KWin which window is in front.")});
    } else
        support.facilities.append({QStringLiteral("applications"), applications, Status::unavailable,
            QObject::tr("This desktop does not tell other applications which window is in front, so modes follow "
                        "X applications alone.")});

    // XWayland decides first. With it, layerShell chooses between the overlay layer and X windows;
    // without it the last row applies whatever layerShell says.
    if (facts.xwayland && facts.layerShell)
        support.facilities.append({QStringLiteral("panels"), panels, Status::works,
            QObject::tr("The recording pill, its tooltips and list of modes, the live preview, the paste panel, the "
                        "notifications, the writing tools and the summaries are shown above every window on the "
                        "compositor's overlay layer, at the screen's scale, leaving the keyboard with the field you "
                        "dictate into. The paste panel, a summary and the live preview's fields take it when you "
                        "click them, until you click another window, which then has it, or press Escape; a list of "
                        "modes or the writing tools opened from the keyboard hold it until they close, and a summary "
                        "asked for in Orvix until Escape or a click on another Orvix window. Then it goes back to "
                        "the field. A click in another application closes only the paste panel, once clicked.")});
    else if (facts.xwayland)
        support.facilities.append({QStringLiteral("panels"), panels, Status::works,
            QObject::tr("Shown through XWayland, never taking the keyboard from the field you dictate into.")});
    else
        support.facilities.append({QStringLiteral("panels"), panels, Status::unavailable,
            QObject::tr("Without XWayland the panels open as ordinary windows and may take the keyboard. Install "
                        "XWayland (Debian's xwayland package) for panels that stay out of the way.")});
    return support;
}

// Except for notNeeded, each state sets status, advice and askAgain anew, so nothing of an earlier
// answer lingers when this is called on an object it has already updated.
DesktopSupport DesktopSupport::withKeyboardConsent(KeyboardConsent::State consent, bool canAskAgain) const
{
    DesktopSupport support = *this;
    // A paste that goes through the compositor, or that is unavailable, never set
    // pasteNeedsConsent and keeps describe's row whatever the consent says.
    if (!pasteNeedsConsent || consent == KeyboardConsent::State::notNeeded)
        return support;
    for (Facility& facility : support.facilities) {
        if (facility.id != QLatin1String("paste"))
            continue;
        facility.askAgain = canAskAgain;
        switch (consent) {
        case KeyboardConsent::State::notNeeded:
            break;
        case KeyboardConsent::State::asking:
            facility.status = Status::needsSetup;
            facility.advice = QObject::tr("Answer the desktop's question whether Orvix may control the keyboard. "
                                          "Until then, dictations wait in a panel for you to copy.");
            break;
        case KeyboardConsent::State::granted:
            facility.status = Status::works;
            // pasteTypesText was settled in describe, so the user reads of the same method before
            // and after consenting.
            facility.advice = pasteTypesText
                ? QObject::tr("You allowed Orvix to control the keyboard: the text is typed into the focused "
                              "window.")
                : QObject::tr("You allowed Orvix to control the keyboard: Ctrl+V is sent to the focused window.");
            break;
        case KeyboardConsent::State::refused:
            // Ask Again mends it, as it does the shortcut's refusal: set up, not missing. Without the button the
            // desktop is asked at the next start alone.
            facility.status = canAskAgain ? Status::needsSetup : Status::unavailable;
            facility.advice = canAskAgain
                ? QObject::tr("You did not allow Orvix to control the keyboard, so dictations wait in a panel for "
                              "you to copy. Ask Again to answer the desktop's question once more.")
                : QObject::tr("You did not allow Orvix to control the keyboard, so dictations wait in a panel for "
                              "you to copy. Quit Orvix and open it again to be asked again.");
            break;
        case KeyboardConsent::State::ended:
            // Stays at needsSetup whatever canAskAgain says, because the next dictation asks by
            // itself and needs no button.
            facility.status = Status::needsSetup;
            facility.advice = QObject::tr("The desktop stopped Orvix's control of the keyboard. The next dictation "
                                          "asks for it again; until then, dictations wait in a panel for you to "
                                          "copy.");
            break;
        case KeyboardConsent::State::unavailable:
            // canAskAgain tells two cases apart: with a portal to ask, the row can still be mended
            // from here; without one the advice names the packages that bring it.
            facility.status = canAskAgain ? Status::needsSetup : Status::unavailable;
            facility.advice = canAskAgain
                ? QObject::tr("The desktop could not give Orvix control of the keyboard, so dictations wait in a "
                              "panel for you to copy. Ask Again to be asked anew.")
                : QObject::tr("No desktop portal lets Orvix control the keyboard, so dictations wait in "
                              "a panel for you to copy. Install your desktop's portal (Debian's "
                              "xdg-desktop-portal-gnome or xdg-desktop-portal-kde package).");
            break;
        }
    }
    return support;
}

// Rewrites the shortcut row and, while asking or once bound, removes the binding lines. Start from
// a fresh describe result each time: the lines do not come back, and a refusal applied after
// asking would point to shortcuts below that are gone.
DesktopSupport DesktopSupport::withShortcutsConsent(ShortcutsConsent::State consent,
    const QList<ShortcutsConsent::Binding>& bindings, bool canAskAgain, bool canChange,
    const std::function<QString(DictationShortcutRole)>& usersKey) const
{
    DesktopSupport support = *this;
    // Where no portal is used or none answered, describe's advice and lines stay, so the key can
    // still be set up by hand.
    if (!session.startsWith(QLatin1String("Wayland")) || consent == ShortcutsConsent::State::notUsed
        || consent == ShortcutsConsent::State::unavailable)
        return support;
    for (Facility& facility : support.facilities) {
        if (facility.id != QLatin1String("shortcut"))
            continue;
        switch (consent) {
        case ShortcutsConsent::State::notUsed:
        case ShortcutsConsent::State::unavailable:
            break;
        case ShortcutsConsent::State::asking:
            facility.status = Status::needsSetup;
            facility.advice = QObject::tr("Answer the desktop's question about Orvix's dictation shortcut: it "
                                          "asks which key starts a dictation.");
            support.bindings.clear();
            support.bindingsPlace.clear();
            break;
        // The braces give the locals a scope of their own; without them the jump to the refused
        // label would cross their initialisation, which C++ forbids. The advice is gathered in
        // told as whole sentences and joined with spaces at the end.
        case ShortcutsConsent::State::bound: {
            facility.status = Status::works;
            facility.change = canChange;
            QStringList told;
            QStringList keptInSettings;
            bool keepsOwnKey = false;
            for (const ShortcutsConsent::Binding& binding : bindings) {
                // An empty trigger gets words in its place, so the sentence reads "on the key you
                // chose for it" instead of breaking off.
                const QString key
                    = binding.trigger.isEmpty() ? QObject::tr("the key you chose for it") : binding.trigger;
                // In place of a lone modifier the sentence says why, naming the user's key.
                QString lead = QObject::tr("The desktop runs");
                // For a hold binding on "Ctrl+Alt+D" in place of "Right Ctrl", the sentence
                // becomes "The desktop cannot run Right Ctrl alone for an application without
                // running it with every shortcut that holds it, so it runs Hold to record on
                // Ctrl+Alt+D: hold it to talk." Right Ctrl is also kept for the loop below, which
                // says where it still works.
                if (binding.standsInForLoneModifier) {
                    // usersKey defaults to an empty std::function, and calling one throws
                    // std::bad_function_call, hence the test. Without a name the sentence speaks
                    // of "a modifier key" and nothing is added to keptInSettings.
                    const QString users = usersKey ? usersKey(binding.role) : QString();
                    lead = QObject::tr("The desktop cannot run %1 alone for an application without running it with "
                                       "every shortcut that holds it, so it runs")
                               .arg(users.isEmpty() ? QObject::tr("a modifier key") : users);
                    if (!users.isEmpty())
                        keptInSettings.append(users);
                }
                // Both forms of lead stop at the verb "runs", so each role's text has to go on
                // with what is run. lead and key enter through one arg call, so a percent sign in
                // either is not taken for a marker.
                switch (binding.role) {
                case DictationShortcutRole::holdAndToggle:
                    told.append(QObject::tr("%1 Orvix's dictation shortcut on %2: hold it to talk, or tap it twice to "
                                            "start and once to stop.")
                                    .arg(lead, key));
                    break;
                case DictationShortcutRole::hold:
                    told.append(QObject::tr("%1 Hold to record on %2: hold it to talk.").arg(lead, key));
                    break;
                case DictationShortcutRole::toggle:
                    told.append(QObject::tr("%1 Start or stop recording on %2: press it to start and again to stop.")
                                    .arg(lead, key));
                    break;
                }
                // Follows directly on the sentence of the binding it belongs to and repeats its
                // key. One such binding is enough to change the closing sentence.
                if (binding.keepsOwnKey) {
                    keepsOwnKey = true;
                    told.append(QObject::tr("The desktop keeps its own key, %1, in place of the shortcut you chose in "
                                            "Settings.")
                                    .arg(key));
                }
            }
            // Runs after all bindings are told, so what the desktop runs comes first and the
            // user's own keys second. std::as_const keeps the range loop from detaching the shared
            // list.
            for (const QString& users : std::as_const(keptInSettings)) {
                told.append(
                    QObject::tr("%1 stays your shortcut in Settings, where it works in an X11 session.").arg(users));
                // KWin hands our XWayland key listener the modifiers typed in every window once the user lets
                // X11 apps read them; the combination stays bound beside it.
                if (plasma)
                    told.append(QObject::tr("It works here too once Plasma's Legacy X11 App Support setting lets "
                                            "X11 apps read the Meta, Control, Alt and Shift keys."));
            }
            // With no bindings both loops add nothing, and the advice is this sentence and the
            // closing one.
            if (bindings.isEmpty())
                told.append(QObject::tr("Orvix has no dictation shortcut for the desktop to run: record one for "
                                        "Start or stop recording or Hold to record."));
            // Adds exactly one closing sentence. canChange is tested first: where the dialog can
            // be opened, the user is sent there even if the desktop kept its own key.
            told.append(canChange ? QObject::tr("Change Shortcut opens the desktop's dialog for another key.")
                    : keepsOwnKey ? QObject::tr("Set yours in your desktop's keyboard shortcut settings.")
                                  : QObject::tr("Another key is chosen in your desktop's keyboard shortcut settings."));
            facility.advice = told.join(QLatin1Char(' '));
            // The portal runs the shortcut now; lines left here would have the user bind a second
            // key to the same dictation.
            support.bindings.clear();
            support.bindingsPlace.clear();
            break;
        }
        case ShortcutsConsent::State::refused:
            // The binding lines are left alone in this case, since both texts send the user to
            // "the shortcuts below".
            facility.status = Status::needsSetup;
            facility.askAgain = canAskAgain;
            facility.advice = canAskAgain
                ? QObject::tr("You did not give Orvix a dictation shortcut. Ask Again to choose its key in the "
                              "desktop's dialog, or add the shortcuts below yourself.")
                : QObject::tr("You did not give Orvix a dictation shortcut. Add the shortcuts below yourself.");
            break;
        }
    }
    return support;
}

DesktopSupport DesktopSupport::withFocusedWindow(FocusedWindowSource::State state) const
{
    DesktopSupport support = *this;
    // Only a session for which describe chose KWin as the source goes on. While KWin is starting,
    // the row keeps the "Asking KWin" advice.
    if (!focusThroughKWin || state == FocusedWindowSource::State::starting)
        return support;
    for (Facility& facility : support.facilities) {
        if (facility.id != QLatin1String("applications"))
            continue;
        if (state == FocusedWindowSource::State::following) {
            facility.status = Status::works;
            facility.advice = QObject::tr("KWin names the focused window to a script of Orvix's, so modes follow "
                                          "the application you dictate into.");
        } else {
            // Takes every state other than starting and following, so a state added to
            // FocusedWindowSource would be told as KWin not answering until it gets a branch.
            facility.status = Status::unavailable;
            facility.advice = QObject::tr("KWin's scripting did not answer, so modes follow X applications alone. "
                                          "Open Orvix again once KWin runs.");
        }
    }
    return support;
}

// The map is a snapshot: after a later step it has to be made again for QML to see the change.
QVariantMap DesktopSupport::toVariantMap() const
{
    QVariantList rows;
    for (const Facility& facility : facilities) {
        // A field added to Facility reaches QML only when it is added here too.
        rows.append(QVariantMap{{QStringLiteral("id"), facility.id}, {QStringLiteral("title"), facility.title},
            {QStringLiteral("status"), desktopSupportStatusName(facility.status)},
            {QStringLiteral("advice"), facility.advice}, {QStringLiteral("askAgain"), facility.askAgain},
            {QStringLiteral("change"), facility.change}});
    }
    // A QVariantMap sorts by key, so the order of these entries means nothing; facilities is a
    // list and keeps the order in which describe appended the rows.
    return {{QStringLiteral("session"), session}, {QStringLiteral("bindings"), bindings},
        {QStringLiteral("bindingsPlace"), bindingsPlace}, {QStringLiteral("facilities"), rows}};
}

} // namespace orvix
