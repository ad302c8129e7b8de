// What the Shortcuts page tells of the running session: the facts the executable found, the statuses and the key
// binding lines the user is given for each desktop.
#include "shortcuts/DesktopSupport.h"
#include "shortcuts/CompositorShortcutBindings.h"

#include <QSet>
#include <QStringList>

#include <utility>

#include <gtest/gtest.h>

using namespace orvix;

namespace {

// Looks a line of the page up by its id. An id that is not there is recorded as a failure before
// unavailable is returned, so a test expecting unavailable cannot pass by accident on a missing
// line.
DesktopSupport::Status desktopSupportStatusOf(const DesktopSupport& support, const QString& id)
{
    for (const DesktopSupport::Facility& facility : support.facilities) {
        if (facility.id == id)
            return facility.status;
    }
    ADD_FAILURE() << "no facility " << id.toStdString();
    return DesktopSupport::Status::unavailable;
}

// Builds the facts of a Wayland session from what differs between desktops. Facts that are no
// parameter here, such as remoteDesktopKeys and foreignToplevel, keep their defaults, and tests
// that need them set them on the result.
DesktopSupport::Facts waylandFacts(
    const char* desktop, bool dataControl, bool virtualKeyboard, bool xwayland, const char* executable = "orvix")
{
    DesktopSupport::Facts facts;
    facts.wayland = true;
    facts.currentDesktop = QString::fromUtf8(desktop);
    facts.dataControl = dataControl;
    facts.virtualKeyboard = virtualKeyboard;
    facts.xwayland = xwayland;
    facts.executable = QString::fromUtf8(executable);
    return facts;
}

} // namespace

TEST(DesktopSupportTest, EachSessionTellsWhatWorksWhatNeedsSetupAndTheLinesForItsOwnBinding)
{
    using S = DesktopSupport::Status;
    // The paste works only with both data control and a virtual keyboard, the panels follow
    // XWayland, and the shortcut needs setup on Wayland whatever the protocols. "ubuntu:GNOME"
    // must be recognised as GNOME from one entry of its colon-separated list, and an empty desktop
    // name gives plain "Wayland" with the general lines.
    const struct {
        const char* name;
        DesktopSupport::Facts facts;
        const char* session;
        S shortcut, paste, panels;
        // A line the bindings must hold; empty for none at all.
        const char* bindingLine;
    } cases[] = {
        {"X11", DesktopSupport::Facts(), "X11", S::works, S::works, S::works, ""},
        {"sway with its protocols", waylandFacts("sway", true, true, true, "/usr/bin/orvix"), "Wayland (sway)",
            S::needsSetup, S::works, S::works,
            "bindsym --release Control_R exec /usr/bin/orvix orvix://dictation/stop"},
        {"Hyprland", waylandFacts("Hyprland", true, true, true), "Wayland (Hyprland)", S::needsSetup, S::works,
            S::works, "bindr = CTRL, Control_R, exec, orvix orvix://dictation/stop"},
        // GNOME offers neither protocol: the paste waits in its panel, X applications apart.
        {"GNOME on Debian 12", waylandFacts("GNOME", false, false, true), "Wayland (GNOME)", S::needsSetup,
            S::unavailable, S::works, "Start dictation: orvix orvix://dictation/start"},
        {"a distribution's GNOME", waylandFacts("ubuntu:GNOME", false, false, true), "Wayland (GNOME)", S::needsSetup,
            S::unavailable, S::works, "Stop dictation: orvix orvix://dictation/stop"},
        // A clipboard without the keys is no paste.
        {"data control alone", waylandFacts("sway", true, false, true), "Wayland (sway)", S::needsSetup, S::unavailable,
            S::works, "bindsym --no-repeat Control_R exec orvix orvix://dictation/start"},
        {"no XWayland", waylandFacts("", true, true, false), "Wayland", S::needsSetup, S::works, S::unavailable,
            "Start dictation: orvix orvix://dictation/start"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Default facts describe X11, since wayland is then unset; that is what the first case
        // relies on.
        const DesktopSupport support = DesktopSupport::describe(c.facts);
        EXPECT_EQ(support.session, QString::fromUtf8(c.session));
        EXPECT_EQ(desktopSupportStatusOf(support, "shortcut"), c.shortcut);
        EXPECT_EQ(desktopSupportStatusOf(support, "paste"), c.paste);
        EXPECT_EQ(desktopSupportStatusOf(support, "panels"), c.panels);
        if (*c.bindingLine) {
            // Compares whole lines after splitting, so a binding with anything added before or
            // after it fails. The cases for sway and Hyprland check that stop is bound to the
            // release of the key, which holding to record depends on.
            EXPECT_TRUE(support.bindings.split('\n').contains(QString::fromUtf8(c.bindingLine)))
                << support.bindings.toStdString();
            // Lines to copy are of use only with the place they belong in, so the two must be
            // given together.
            EXPECT_FALSE(support.bindingsPlace.isEmpty());
        } else {
            EXPECT_TRUE(support.bindings.isEmpty());
        }
        // Advice is required of working lines as well, not just of those that need something done.
        for (const DesktopSupport::Facility& facility : support.facilities)
            EXPECT_FALSE(facility.advice.isEmpty()) << facility.id.toStdString();
    }
}

TEST(DesktopSupportTest, AnExecutableInAFolderWithASpaceIsQuotedInEveryBinding)
{
    for (const CompositorShortcutBindings::Desktop& desktop :
        CompositorShortcutBindings::all(QStringLiteral("/opt/My Apps/orvix"))) {
        SCOPED_TRACE(desktop.name.toStdString());
        EXPECT_TRUE(desktop.lines.contains(QStringLiteral("\"/opt/My Apps/orvix\" orvix://dictation/start")))
            << desktop.lines.toStdString();
        EXPECT_TRUE(desktop.lines.contains(QStringLiteral("\"/opt/My Apps/orvix\" orvix://dictation/stop")));
    }
}

// GNOME and KDE offer no virtual keyboard: the paste goes through the remote desktop portal, which asks once, and
// the paste line follows the answer (the text typed where the compositor has no clipboard for other applications,
// Ctrl+V where it has one).
TEST(DesktopSupportTest, WithoutAVirtualKeyboardThePasteNeedsOneConsentAndFollowsTheDesktopsAnswer)
{
    using S = DesktopSupport::Status;
    using C = KeyboardConsent::State;
    // Neither desktop has a virtual keyboard; what separates them is data control. GNOME has none,
    // so its text is typed, while KDE has it and can be sent Ctrl+V after the clipboard is set.
    DesktopSupport::Facts gnome = waylandFacts("GNOME", false, false, true);
    gnome.remoteDesktopKeys = true;
    DesktopSupport::Facts kde = waylandFacts("KDE", true, false, true);
    kde.remoteDesktopKeys = true;
    for (const auto& [facts, typed] : {std::pair{gnome, true}, std::pair{kde, false}}) {
        SCOPED_TRACE(facts.currentDesktop.toStdString());
        const DesktopSupport support = DesktopSupport::describe(facts);
        // Before any answer is known the paste already counts as needing setup, not as
        // unavailable, because the portal can still grant it.
        EXPECT_EQ(desktopSupportStatusOf(support, "paste"), S::needsSetup);
        EXPECT_EQ(support.pasteTypesText, typed);
        // The answers in the order they are tried. Refused and unavailable end as unavailable here
        // because the call does not say that the portal can be asked again; the paste test for Ask
        // Again below passes true and gets needsSetup for the same two states.
        const struct {
            C consent;
            S paste;
        } answers[] = {{C::notNeeded, S::needsSetup}, {C::asking, S::needsSetup}, {C::granted, S::works},
            {C::refused, S::unavailable}, {C::ended, S::needsSetup}, {C::unavailable, S::unavailable}};
        // Collects one paste advice for each answer, in the order of the table. The check of
        // advice[2] depends on this: index 2 is granted, so a new answer belongs after it, or the
        // index must move.
        QStringList advice;
        for (const auto& answer : answers) {
            SCOPED_TRACE(int(answer.consent));
            const DesktopSupport told = support.withKeyboardConsent(answer.consent);
            EXPECT_EQ(desktopSupportStatusOf(told, "paste"), answer.paste);
            EXPECT_EQ(desktopSupportStatusOf(told, "shortcut"), S::needsSetup) << "only the paste follows";
            for (const DesktopSupport::Facility& facility : told.facilities) {
                if (facility.id == QLatin1String("paste"))
                    advice.append(facility.advice);
            }
        }
        // Each answer says something of its own; granted says how the text gets there.
        EXPECT_EQ(QSet<QString>(advice.begin(), advice.end()).size(), advice.size()) << advice.join('\n').toStdString();
        EXPECT_TRUE(advice[2].contains(typed ? "typed" : "Ctrl+V")) << advice[2].toStdString();
    }
    // Where nothing asks, nothing changes.
    for (const DesktopSupport::Facts& facts : {DesktopSupport::Facts(), waylandFacts("sway", true, true, true)}) {
        const DesktopSupport support = DesktopSupport::describe(facts);
        // Compares the whole description, not just the paste line. Even a refusal must leave X11,
        // and a compositor with its own virtual keyboard, exactly as they were.
        EXPECT_EQ(support.withKeyboardConsent(C::refused), support);
    }
}

// Where the desktop's global shortcuts portal answers (KDE Plasma, GNOME 48 and later, Hyprland), the shortcut line
// follows it: being asked, bound to the desktop's trigger (no key binding lines then), refused (the lines stay,
// with Ask Again); where no portal answers, the compositor's own binding stays the way, lines and all.
TEST(DesktopSupportTest, TheShortcutLineFollowsTheDesktopsShortcutsPortalAndKeepsTheBindingLinesOnlyWithoutIt)
{
    using S = DesktopSupport::Status;
    using C = ShortcutsConsent::State;
    // The table below refers to these two descriptions instead of copying them, so they must stay
    // alive as long as it does.
    const DesktopSupport kde = DesktopSupport::describe(waylandFacts("KDE", true, false, true));
    const DesktopSupport hyprland = DesktopSupport::describe(waylandFacts("Hyprland", true, true, true));
    using B = ShortcutsConsent::Binding;
    using R = DictationShortcutRole;
    // A binding holds the role, the trigger the desktop reports and whether the desktop kept a key
    // of its own. A fourth value, given in some cases below, marks a combination that stands in
    // for a modifier the desktop cannot run alone.
    const QList<B> rightCtrl{{R::holdAndToggle, QStringLiteral("Right Ctrl"), false}};
    const QList<B> keptOwn{{R::holdAndToggle, QStringLiteral("Right Ctrl"), true}};
    // Mixes the two outcomes, so the advice must name Meta+D as the kept key and must not say the
    // same of Right Alt.
    const QList<B> holdAndToggle{
        {R::hold, QStringLiteral("Right Alt"), false}, {R::toggle, QStringLiteral("Meta+D"), true}};
    const struct {
        const char* name;
        const DesktopSupport& support;
        C consent;
        QList<B> bindings;
        // What the portal allows, passed in. The askAgain and change fields further down are what
        // the line must offer in return.
        bool canAskAgain, canChange;
        S status;
        // Whether the key binding lines remain. They are gone while the desktop is asking or has
        // bound the shortcut, since a second binding would compete with it, and they stay when the
        // portal refused, did not answer or is not used.
        bool lines;
        // Words the advice must hold, and words it must not.
        QStringList advice;
        bool askAgain, change;
        // The default lets a case leave this out when it has no words to rule out.
        QStringList notSaid = {};
    } cases[] = {
        {"KDE, being asked", kde, C::asking, {}, false, false, S::needsSetup, false, {"Answer the desktop's question"},
            false, false},
        {"KDE, bound to its own choice", kde, C::bound, {{R::holdAndToggle, QStringLiteral("Meta+D"), false}}, false,
            true, S::works, false, {"Meta+D", "Change Shortcut"}, false, true},
        {"Hyprland, bound by a version 1 portal", hyprland, C::bound, rightCtrl, false, false, S::works, false,
            {"on Right Ctrl", "keyboard shortcut settings"}, false, false, {"keeps its own key"}},
        {"bound without a trigger told", kde, C::bound, {{R::holdAndToggle, QString(), false}}, false, false, S::works,
            false, {"the key you chose"}, false, false},
        {"a version 1 portal keeps its own key", hyprland, C::bound, keptOwn, false, false, S::works, false,
            {"The desktop keeps its own key, Right Ctrl,", "Set yours in your desktop's keyboard shortcut settings"},
            false, false},
        {"a version 2 portal offers the new one in its dialog", kde, C::bound, keptOwn, false, true, S::works, false,
            {"keeps its own key", "Change Shortcut"}, false, true},
        {"the hold and toggle shortcuts each told, the one kept on another key said", kde, C::bound, holdAndToggle,
            false, false, S::works, false,
            {"Hold to record on Right Alt", "Start or stop recording on Meta+D", "keeps its own key, Meta+D,"}, false,
            false, {"keeps its own key, Right Alt"}},
        {"a combination standing in for the user's lone modifier", kde, C::bound,
            {{R::holdAndToggle, QStringLiteral("Super+Space"), false, true}}, false, false, S::works, false,
            {"The desktop cannot run Right Ctrl alone", "so it runs Orvix's dictation shortcut on Super+Space",
                "Right Ctrl stays your shortcut in Settings, where it works in an X11 session.",
                "It works here too once Plasma's Legacy X11 App Support setting lets X11 apps read the Meta, "
                "Control, Alt and Shift keys."},
            false, false, {"keeps its own key"}},
        {"Hyprland's stand-in: no word of Plasma's setting", hyprland, C::bound,
            {{R::holdAndToggle, QStringLiteral("Super+Space"), false, true}}, false, false, S::works, false,
            {"The desktop cannot run Right Ctrl alone", "Right Ctrl stays your shortcut in Settings"}, false, false,
            {"Legacy X11 App Support"}},
        {"stand-ins for both, the toggle's moved in the desktop", kde, C::bound,
            {{R::hold, QStringLiteral("Super+Space"), false, true}, {R::toggle, QStringLiteral("Meta+T"), true, true}},
            false, false, S::works, false,
            {"cannot run Right Ctrl alone for an application without running it with every shortcut that holds it, "
             "so it runs Hold to record on Super+Space",
                "cannot run Right Alt alone", "keeps its own key, Meta+T,", "Right Alt stays your shortcut"},
            false, false},
        {"no dictation shortcut in Settings", kde, C::bound, {}, false, false, S::works, false,
            {"no dictation shortcut for the desktop to run"}, false, false, {"The desktop runs"}},
        {"KDE, refused", kde, C::refused, {}, true, false, S::needsSetup, true, {"Ask Again"}, true, false},
        {"refused, nothing to ask again", kde, C::refused, {}, false, false, S::needsSetup, true,
            {"Add the shortcuts below"}, false, false},
        {"no portal answered", hyprland, C::unavailable, {}, false, false, S::needsSetup, true, {"Hyprland"}, false,
            false},
        {"no portal used", kde, C::notUsed, {}, false, false, S::needsSetup, true, {"keyboard settings"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The user's shortcuts of Settings: Right Ctrl to hold, Right Alt to toggle.
        const DesktopSupport told = c.support.withShortcutsConsent(
            c.consent, c.bindings, c.canAskAgain, c.canChange, [](DictationShortcutRole role) {
                return role == DictationShortcutRole::toggle ? QStringLiteral("Right Alt")
                                                             : QStringLiteral("Right Ctrl");
            });
        EXPECT_EQ(desktopSupportStatusOf(told, "shortcut"), c.status);
        // The lines and the place to put them must appear and vanish together, so both are held to
        // the same expectation.
        EXPECT_EQ(!told.bindings.isEmpty(), c.lines);
        EXPECT_EQ(!told.bindingsPlace.isEmpty(), c.lines);
        for (const DesktopSupport::Facility& facility : told.facilities) {
            // Buttons on another line would mean that the portal's answer leaked out of the
            // shortcut line, so the others are checked for having none before they are skipped.
            if (facility.id != QLatin1String("shortcut")) {
                EXPECT_FALSE(facility.askAgain || facility.change) << "only the shortcut line follows";
                continue;
            }
            // Looks for fragments, not the full text, so the wording around them can change. The
            // fragments hold what the user acts on: the key, the button's name or the settings to
            // open.
            for (const QString& words : c.advice)
                EXPECT_TRUE(facility.advice.contains(words)) << facility.advice.toStdString();
            for (const QString& words : c.notSaid)
                EXPECT_FALSE(facility.advice.contains(words)) << facility.advice.toStdString();
            EXPECT_EQ(facility.askAgain, c.askAgain);
            EXPECT_EQ(facility.change, c.change);
        }
        // The same result as the page receives it. The buttons must survive the conversion, and
        // the shortcut must be the first row, which the lookups by index below rely on; the ASSERT
        // keeps them from reading an empty list.
        const QVariantList rows = told.toVariantMap().value("facilities").toList();
        ASSERT_FALSE(rows.isEmpty());
        EXPECT_EQ(rows[0].toMap().value("id").toString(), "shortcut");
        EXPECT_EQ(rows[0].toMap().value("askAgain").toBool(), c.askAgain);
        EXPECT_EQ(rows[0].toMap().value("change").toBool(), c.change);
    }
    // X11's shortcut is built in: no portal changes it.
    const DesktopSupport x11 = DesktopSupport::describe({});
    // Passes a refusal that may be asked again, the answer that changes most on Wayland, and still
    // expects an equal description.
    EXPECT_EQ(x11.withShortcutsConsent(C::refused, {}, true, false), x11);
}

// Ask Again is offered on the paste line wherever the portal can be asked once more: after a refusal, an end, or
// a failure of a portal that answered; not where no portal is there.
TEST(DesktopSupportTest, ThePasteLineOffersAskAgainOnlyWhereThePortalCanBeAskedOnceMore)
{
    using C = KeyboardConsent::State;
    DesktopSupport::Facts gnome = waylandFacts("GNOME", false, false, true);
    gnome.remoteDesktopKeys = true;
    const DesktopSupport support = DesktopSupport::describe(gnome);
    // Returns a copy, not a reference, because the descriptions passed in below are temporaries
    // that are gone at the end of their statement. Without a paste line it returns an empty
    // facility, which then fails the checks for a button or for words.
    const auto pasteOf = [](const DesktopSupport& told) {
        for (const DesktopSupport::Facility& facility : told.facilities) {
            if (facility.id == QLatin1String("paste"))
                return facility;
        }
        return DesktopSupport::Facility();
    };
    using S = DesktopSupport::Status;
    // What Ask Again mends needs setup, as the shortcut line above says of its own refusal on the same desktop; not
    // available is said only where nothing on the page mends it, and why.
    const DesktopSupport::Facility refused = pasteOf(support.withKeyboardConsent(C::refused, true));
    // The second argument says whether the portal can be asked once more. It decides the button,
    // and with it the status: the same refusal needs setup with true and is unavailable with
    // false.
    EXPECT_TRUE(refused.askAgain);
    EXPECT_EQ(refused.status, S::needsSetup);
    // The consent for the keyboard must not touch the shortcut line, although both speak of the
    // same desktop.
    EXPECT_EQ(desktopSupportStatusOf(support.withKeyboardConsent(C::refused, true), "shortcut"), S::needsSetup);
    EXPECT_TRUE(refused.advice.contains("Ask Again")) << refused.advice.toStdString();
    const DesktopSupport::Facility failed = pasteOf(support.withKeyboardConsent(C::unavailable, true));
    EXPECT_TRUE(failed.askAgain);
    EXPECT_EQ(failed.status, S::needsSetup);
    EXPECT_TRUE(failed.advice.contains("Ask Again")) << failed.advice.toStdString();
    // The same state as for the failed portal above, with only the second argument changed. The
    // status turns from needsSetup to unavailable, and the advice from Ask Again to installing
    // something.
    const DesktopSupport::Facility noPortal = pasteOf(support.withKeyboardConsent(C::unavailable, false));
    EXPECT_FALSE(noPortal.askAgain);
    EXPECT_EQ(noPortal.status, S::unavailable);
    EXPECT_TRUE(noPortal.advice.contains("Install")) << noPortal.advice.toStdString();
    // A granted paste has nothing left to ask for.
    EXPECT_FALSE(pasteOf(support.withKeyboardConsent(C::granted, false)).askAgain);
    // No button, no word of one.
    const DesktopSupport::Facility refusedForGood = pasteOf(support.withKeyboardConsent(C::refused, false));
    EXPECT_FALSE(refusedForGood.askAgain);
    EXPECT_EQ(refusedForGood.status, S::unavailable);
    EXPECT_FALSE(refusedForGood.advice.contains("Ask Again")) << refusedForGood.advice.toStdString();
    // With no button to press, the advice has to name another way to be asked, here opening the
    // application again.
    EXPECT_TRUE(refusedForGood.advice.contains("open it again")) << refusedForGood.advice.toStdString();
}

// Which application is in front, for the modes: told by the compositor's foreign toplevels (wlroots), asked of
// KWin on KDE Plasma and following its answer, and on GNOME known for X applications alone.
TEST(DesktopSupportTest, TheApplicationsLineSaysWhoNamesTheFocusedWindowAndFollowsKWinsAnswer)
{
    using S = DesktopSupport::Status;
    using F = FocusedWindowSource::State;
    DesktopSupport::Facts sway = waylandFacts("sway", true, true, true);
    // Set by hand, as waylandFacts does not cover it. This fact alone lets the line work on sway,
    // with no answer from KWin.
    sway.foreignToplevel = true;
    const DesktopSupport kde = DesktopSupport::describe(waylandFacts("KDE", true, false, true));
    const struct {
        const char* name;
        // Held by value, unlike the table of the shortcuts test, because some of the cases build
        // their description in place.
        DesktopSupport support;
        F state;
        S status;
        const char* advice;
    } cases[] = {
        {"sway", DesktopSupport::describe(sway), F::unavailable, S::works, "compositor names"},
        {"GNOME", DesktopSupport::describe(waylandFacts("GNOME", false, false, true)), F::unavailable, S::unavailable,
            "X applications alone"},
        {"KDE, asking KWin", kde, F::starting, S::needsSetup, "Asking KWin"},
        {"KDE, KWin answers", kde, F::following, S::works, "KWin names"},
        {"KDE, no KWin", kde, F::unavailable, S::unavailable, "KWin's scripting did not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is meant for KDE, yet it is passed in every case. On sway, unavailable must
        // not pull a working line down, and on GNOME the advice must speak of X applications, not
        // of KWin.
        const DesktopSupport told = c.support.withFocusedWindow(c.state);
        EXPECT_EQ(desktopSupportStatusOf(told, "applications"), c.status);
        for (const DesktopSupport::Facility& facility : told.facilities) {
            if (facility.id == QLatin1String("applications")) {
                // The status lookup above has already failed the case if this line is missing, so
                // the loop need not report that again.
                EXPECT_TRUE(facility.advice.contains(QString::fromUtf8(c.advice))) << facility.advice.toStdString();
            }
        }
    }
    // X11 names every window itself: no such line.
    for (const DesktopSupport::Facility& facility : DesktopSupport::describe({}).facilities)
        EXPECT_NE(facility.id, "applications");
}
