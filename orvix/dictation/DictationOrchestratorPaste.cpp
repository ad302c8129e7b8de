/*
 * Gathers what surrounds a dictation when it starts, then pastes the finished text and judges
 * whether it reached the focused field. Capturing is decided at once but read from the event loop,
 * and a token or a pending flag lets late answers be dropped. The context stored at the start
 * serves twice: it guides spacing before the paste and stands in as the picture of the field when
 * no dedicated baseline was captured. Formatting has to come before pasting, because it notes the
 * window that the paste is later recorded against. After the paste, the field's text is compared
 * with the baseline, a probe of the focused element settles undecided cases, and only a confirmed
 * failure of that check brings up the fallback.
 */
#include "ActiveApplicationMonitor.h"
#include "DesktopAccessibility.h"
#include "constants/ApplicationIdentifiers.h"
#include "dictation/ClipboardChangeTrackingService.h"
#include "dictation/ContextGathererService.h"
#include "dictation/DelayScheduler.h"
#include "dictation/DictationOrchestratorRuns.h"
#include "settings/Settings.h"
#include "settings/SettingsKeys.h"
#include "shell/AppState.h"
#include "transcription/SmartTextInsertionFormatter.h"

#include <QTimer>

#include <utility>

// Context capture at the start of a dictation, and the paste of its result with the check that it arrived.

namespace orvix {

namespace {

// Line ends as one form, so that a field that stores "\r\n" still shows the pasted "\n".
QString pasteNormalized(QString text)
{
    // The pair has to go first: replacing lone "\r" earlier would turn "\r\n" into two line feeds.
    // The composed form at the end makes an accented letter compare equal whether the field stores
    // it as one code point or as a letter plus a mark.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text.normalized(QString::NormalizationForm_C);
}

// An empty needle is answered with 0 because QString::count would find it at every position.
// Overlapping matches count separately, so "aa" occurs twice in "aaa".
int pasteOccurrences(const QString& haystack, const QString& needle)
{
    return needle.isEmpty() ? 0 : int(haystack.count(needle));
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// MARK: - Context capture

std::pair<QString, QString> DictationOrchestrator::splitTextAroundSelection(
    const QString& text, const std::optional<TextRange>& selection)
{
    // Without a selection the caret is taken to be at the end, so everything lands in the first
    // half. Offsets outside the text are clamped: location 20 in a text of 5 characters gives the
    // whole text and an empty rest. For "hello world" with location 6 and length 5 the halves are
    // "hello " and "", the selected word being in neither.
    const qint64 length = text.size();
    const TextRange range = selection.value_or(TextRange{length, 0});
    const qint64 start = std::clamp<qint64>(range.location, 0, length);
    const qint64 end = std::min<qint64>(std::max<qint64>(range.location + range.length, 0), length);
    // The larger of the two offsets guards against a negative length: location 4 with length -2
    // gives end 2, and starting the second half there would repeat two characters of the first.
    return {text.left(start), text.mid(std::max(start, end))};
}

// Both reasons apply to the selected text and the focused input alike; the clipboard is captured
// without asking here. When no application monitor is present, or it names no application, the
// capture goes ahead.
bool DictationOrchestrator::shouldSkipAppContextCapture()
{
    if (!m_services.settings.value(SettingsKeys::hasCompletedMacOSOnboarding)) {
        m_log.debug(QStringLiteral("Skipping app context capture during onboarding"));
        return true;
    }
    std::optional<QString> frontmost;
    if (m_services.applications) {
        if (const auto application = m_services.applications->frontmostApplication())
            frontmost = application->bundleIdentifier;
    }
    // The prefix test also covers identifiers that extend the main application's, so its variants
    // are treated as Orvix itself.
    if (frontmost
        && (*frontmost == OrvixBundleIdentifiers::current()
            || frontmost->startsWith(QLatin1StringView(OrvixBundleIdentifiers::mainApp)))) {
        m_log.debug(QStringLiteral("Skipping app context capture while Orvix is frontmost"));
        return true;
    }
    return false;
}

bool DictationOrchestrator::shouldCaptureAppSource(bool wanted, const QString& skippedLine)
{
    // The setting is tested first, so a source that is switched off costs no look at the frontmost
    // application and leaves no skip line in the log.
    if (!wanted)
        return false;
    if (shouldSkipAppContextCapture()) {
        m_log.debug(skippedLine);
        return false;
    }
    return true;
}

bool DictationOrchestrator::shouldCaptureSelectedText()
{
    return shouldCaptureAppSource(m_services.settings.value(SettingsKeys::useSelectedTextContext),
        QStringLiteral("Skipping selected text capture for current session"));
}

bool DictationOrchestrator::shouldCaptureFocusedInput()
{
    return shouldCaptureAppSource(m_services.settings.value(SettingsKeys::captureFocusedInputContext),
        QStringLiteral("Skipping focused input capture for current session"));
}

// Settles which sources to read while the application that was in front at the start can still be
// asked about, then leaves the reading to the event loop. Each source that is not wanted has its
// stored value cleared, except that focused input and selected text share one capture, which
// overwrites both.
void DictationOrchestrator::captureSessionContext()
{
    const bool focusedInput = shouldCaptureFocusedInput();
    const bool clipboard = m_services.settings.value(SettingsKeys::useClipboardContextMacOS);
    const bool selectedText = shouldCaptureSelectedText();
    // Copied by value into the deferred work: by the time that runs, m_dictationToken may belong
    // to another dictation, and the comparison in isCurrent is what tells them apart.
    const QUuid token = m_dictationToken;
    const auto startClipboardCapture = [this, token] {
        // Reads the clipboard once the start has returned; the result counts only for this dictation.
        QTimer::singleShot(0, this, [this, token] {
            if (!isCurrent(token) || !m_services.clipboardTracking)
                return;
            applyClipboardContext(m_services.clipboardTracking->recentClipboardText(clipboardContextMaxAge));
        });
    };
    if (selectedText || focusedInput) {
        // The returned task is not kept. A QCoro task starts at once and runs on after its handle
        // is gone, so nothing here waits for the capture to finish.
        QTimer::singleShot(0, this, [this, token, selectedText, focusedInput] {
            runAppContextCapture(this, token, selectedText, focusedInput);
        });
        if (clipboard)
            startClipboardCapture();
        else
            m_clipboardContextText.reset();
        return;
    }
    m_currentContext.reset();
    m_currentFocusedInputText.reset();
    m_currentFocusedInputTextBeforeCursor.reset();
    m_currentFocusedInputTextAfterCursor.reset();
    if (clipboard) {
        m_log.debug(QStringLiteral("Skipping app context capture - selected and focused input context disabled"));
        startClipboardCapture();
    } else {
        m_clipboardContextText.reset();
        m_log.debug(QStringLiteral(
            "Skipping context capture - selected text, focused input, and clipboard context are all disabled"));
    }
}

// Takes the orchestrator as a QPointer parameter, which is copied into the coroutine frame, so it
// can be tested after the suspension even if the object was destroyed meanwhile.
QCoro::Task<void> DictationOrchestrator::runAppContextCapture(
    QPointer<DictationOrchestrator> self, QUuid token, bool selectedText, bool focusedInput)
{
    if (!self || !self->isCurrent(token) || !self->m_services.contextGatherer)
        co_return;
    QCoro::Task<ApplicationContext> gathering
        = self->m_services.contextGatherer->gatherContext(selectedText, focusedInput);
    const ApplicationContext context = co_await std::move(gathering);
    // Asked again because the wait may have outlasted the dictation or the orchestrator; a context
    // from an earlier dictation must not overwrite that of the current one.
    if (self && self->isCurrent(token))
        self->applyCapturedContext(context, selectedText, focusedInput);
}

void DictationOrchestrator::applyCapturedContext(
    const ApplicationContext& context, bool captureSelectedText, bool captureFocusedInput)
{
    // A matching token is not enough: once recording has ended, the result is dropped, so the
    // context does not change under the later steps that read it.
    if (!isRecordingOrPaused())
        return;
    m_currentContext = context;
    m_currentFocusedInputText = context.focusedInputText;
    m_currentFocusedInputTextBeforeCursor.reset();
    m_currentFocusedInputTextAfterCursor.reset();
    // The halves around the cursor are filled only for a named application whose surrounding text
    // is usable. Left empty, they send formatTextForAutoPaste to the simpler join with the
    // previous paste. The whole text is kept in either case, since it can still serve as the
    // baseline.
    if (context.focusedInputText) {
        if (context.bundleIdentifier
            && ApplicationIdentifiers::smartInsertionReadsSurroundingText(*context.bundleIdentifier)) {
            auto [before, after]
                = splitTextAroundSelection(*context.focusedInputText, context.focusedInputSelectionRange);
            m_currentFocusedInputTextBeforeCursor = before;
            m_currentFocusedInputTextAfterCursor = after;
        } else {
            m_log.debug(QStringLiteral(
                "Skipping surrounding-text capture for smart insertion (a terminal, or no application named): %1")
                            .arg(context.bundleIdentifier.value_or(QStringLiteral("unknown"))));
        }
    }
    // A source that was wanted but yielded nothing gets no line here; the skip messages are meant
    // for sources that were not asked for.
    if (context.selectedText)
        m_log.debug(QStringLiteral("Captured selected text context (%1 chars)").arg(context.selectedText->size()));
    else if (!captureSelectedText)
        m_log.debug(QStringLiteral("Selected text context capture skipped (disabled, onboarding, or Orvix frontmost)"));
    if (context.focusedInputText)
        m_log.debug(QStringLiteral("Captured focused input context (%1 chars)").arg(context.focusedInputText->size()));
    else if (!captureFocusedInput)
        m_log.debug(QStringLiteral("Focused input context capture disabled for current mode"));
}

void DictationOrchestrator::applyClipboardContext(const std::optional<QString>& text)
{
    if (!isRecordingOrPaused())
        return;
    // An empty optional is stored too, so a clipboard with nothing recent clears what an earlier
    // dictation left.
    m_clipboardContextText = text;
    if (text)
        m_log.debug(QStringLiteral("Captured clipboard context (%1 chars)").arg(text->size()));
}

// MARK: - Paste preparation and verification

void DictationOrchestrator::setAutoPasteVerificationBaseline(std::optional<AutoPasteVerificationState> baseline)
{
    m_autoPasteVerificationBaseline = std::move(baseline);
}

// Starts a fresh reading of the field as it stands before the paste. The new token outdates any
// reading still under way, and the old baseline is removed at once so that it cannot be compared
// with a later paste.
void DictationOrchestrator::startAutoPasteVerificationBaselineCapture()
{
    m_baselineCapturePending = false;
    setAutoPasteVerificationBaseline(std::nullopt);
    const QUuid token = QUuid::createUuid();
    m_autoPasteVerificationCaptureToken = token;
    m_baselineCapturePending = true;
    QTimer::singleShot(0, this, [this, token] { runBaselineCapture(this, token); });
}

// A result is stored only while the pending flag is set and the token still matches. Both are
// tested on entry and after each wait, because either can change during a suspension: the flag is
// cleared by a paste that goes ahead, the token by a newer capture or a reset.
QCoro::Task<void> DictationOrchestrator::runBaselineCapture(QPointer<DictationOrchestrator> self, QUuid token)
{
    if (!self || !self->m_baselineCapturePending || self->m_autoPasteVerificationCaptureToken != token)
        co_return;
    std::optional<FocusedInputSnapshot> snapshot;
    // When either service is absent the snapshot simply stays empty and the run still ends in the
    // normal way, clearing the flag and leaving no baseline.
    if (self->m_services.contextGatherer && self->m_services.accessibility) {
        // Whether the field can be read is the desktop's answer, which a launch only just made may still wait for.
        QCoro::Task<bool> asking
            = self->m_services.accessibility->isProcessTrustedWithin(ContextGathererService::defaultReadDeadline);
        const bool readable = co_await std::move(asking);
        if (!self || !self->m_baselineCapturePending || self->m_autoPasteVerificationCaptureToken != token)
            co_return;
        if (readable) {
            QCoro::Task<std::optional<FocusedInputSnapshot>> capturing
                = self->m_services.contextGatherer->captureFocusedInputSnapshot();
            snapshot = co_await std::move(capturing);
        }
    }
    // A paste prepared meanwhile went on without this baseline, or a later capture replaced this one.
    if (!self || !self->m_baselineCapturePending || self->m_autoPasteVerificationCaptureToken != token)
        co_return;
    self->m_baselineCapturePending = false;
    if (snapshot) {
        self->m_log.debug(
            QStringLiteral("Captured auto-paste verification baseline (%1 chars)").arg(snapshot->text.size()));
        self->setAutoPasteVerificationBaseline(AutoPasteVerificationState{snapshot->bundleIdentifier, *snapshot});
    } else {
        self->m_log.debug(QStringLiteral("Auto-paste verification snapshot unavailable"));
        self->setAutoPasteVerificationBaseline(std::nullopt);
    }
}

// Prefers the dedicated snapshot and falls back to the focused text captured at the start of the
// dictation, with the selection of that moment. The fallback may be older than the field's present
// content, but it lets a comparison take place. With neither, the result is empty and
// judgeAutoPaste has only the text after the paste to go by.
std::optional<DictationOrchestrator::AutoPasteVerificationState>
DictationOrchestrator::currentAutoPasteVerificationBaseline() const
{
    if (m_autoPasteVerificationBaseline)
        return m_autoPasteVerificationBaseline;
    if (!m_currentFocusedInputText)
        return std::nullopt;
    const std::optional<QString> bundle = m_currentContext ? m_currentContext->bundleIdentifier : std::nullopt;
    return AutoPasteVerificationState{bundle,
        FocusedInputSnapshot{*m_currentFocusedInputText,
            m_currentContext ? m_currentContext->focusedInputSelectionRange : std::nullopt, bundle}};
}

bool DictationOrchestrator::canReadFocusedField() const
{
    // Answered from what the desktop last said, without waiting for it.
    return m_services.accessibility && m_services.accessibility->isProcessTrusted();
}

void DictationOrchestrator::resetAutoPasteState()
{
    // A new token and a cleared flag each stop a baseline capture that is still suspended.
    // Dropping the shared preparation makes the weak pointer in its timer expire, unless a caller
    // still holds the preparation.
    m_autoPasteVerificationCaptureToken = QUuid::createUuid();
    m_baselineCapturePending = false;
    m_preparation.reset();
    setAutoPasteVerificationBaseline(std::nullopt);
}

// Does the preparation ahead of need, once control is back in the event loop. The timer and
// takePreparation share one object, and whichever comes first fills it, so the work is done once.
// The timer holds it weakly in order not to revive a preparation that was reset.
void DictationOrchestrator::startAutoPastePreparation()
{
    m_preparation = std::make_shared<PendingPreparation>();
    std::weak_ptr<PendingPreparation> pending = m_preparation;
    QTimer::singleShot(0, this, [this, pending] {
        if (const auto preparation = pending.lock(); preparation && !preparation->value)
            preparation->value = prepareAutoPaste();
    });
}

// Expects a pointer that is not null. If the timer has not run yet, the value is made here on the
// spot, and the timer then finds it present and does nothing.
DictationOrchestrator::AutoPastePreparation DictationOrchestrator::takePreparation(
    std::shared_ptr<PendingPreparation> pending)
{
    if (!pending->value)
        pending->value = prepareAutoPaste();
    return *pending->value;
}

// Collects what has to be known before the paste changes anything: whether the field can be read,
// what it holds, and what is on the clipboard. It runs without suspending, so it relies on
// canReadFocusedField, which does not wait for the desktop.
DictationOrchestrator::AutoPastePreparation DictationOrchestrator::prepareAutoPaste()
{
    AutoPastePreparation preparation;
    // Ctrl+V goes through XTest and needs no accessibility; only the check that the text arrived reads the
    // focused field, and without accessibility the paste is trusted.
    preparation.canCheckPaste = canReadFocusedField();
    if (!preparation.canCheckPaste) {
        // The exchange sets the flag and yields its former value, so the message is written once
        // and not again while the flag stays set.
        if (!std::exchange(m_reportedUncheckedPaste, true))
            m_log.info(QStringLiteral("Accessibility is off: dictations are pasted without checking that they "
                                      "arrived in the focused field"));
        // A baseline would go unused when the paste cannot be checked, so a capture still running
        // is told to discard its result.
        m_baselineCapturePending = false;
    }
    if (preparation.canCheckPaste)
        preparation.baseline = currentAutoPasteVerificationBaseline();
    if (m_services.keyboardSimulator)
        preparation.clipboardSnapshot = m_services.keyboardSimulator->captureClipboardSnapshot();
    return preparation;
}

// Notes the target window first, even for empty text, since both the joiner and performAutoPaste
// use that value. Text then takes one of two routes: the full formatter when the text before the
// cursor is known and the application suits it, otherwise the join with the previous paste, which
// needs only the window and the time.
QString DictationOrchestrator::formatTextForAutoPaste(const QString& text)
{
    m_pasteWindow = frontmostWindow();
    if (text.isEmpty())
        return text;
    std::optional<QString> bundle = m_currentContext ? m_currentContext->bundleIdentifier : std::nullopt;
    if (!bundle)
        bundle = frontmostBundleIdentifier(std::nullopt, true);
    if (!bundle) {
        m_log.debug(QStringLiteral("Skipping smart insertion formatting because bundle identifier is unavailable"));
        return joinedToPreviousPaste(text);
    }
    if (!ApplicationIdentifiers::smartInsertionReadsSurroundingText(*bundle)) {
        m_log.debug(QStringLiteral("Skipping smart insertion formatting for a terminal: %1").arg(*bundle));
        return joinedToPreviousPaste(text);
    }
    // Empty when no context was captured, or when applyCapturedContext left the halves unset. An
    // empty string is different: it says the cursor is at the start of the field, and the
    // formatter does get that.
    if (!m_currentFocusedInputTextBeforeCursor)
        return joinedToPreviousPaste(text);
    const QString formatted = SmartTextInsertionFormatter::formatForInsertion(text,
        SmartTextInsertionContext{m_currentFocusedInputTextBeforeCursor, m_currentFocusedInputTextAfterCursor},
        smartInsertionLongTextThreshold);
    if (formatted != text)
        m_log.debug(QStringLiteral("Applied smart insertion formatting for auto-paste (%1 -> %2 chars)")
                        .arg(text.size())
                        .arg(formatted.size()));
    return formatted;
}

// The joiner decides from the window and the time alone. It learns of successful pastes through
// pasted() in performAutoPaste and is made to forget them in showPasteFallback, so those calls
// have to stay in step with what really reached the field.
QString DictationOrchestrator::joinedToPreviousPaste(const QString& text)
{
    const QString joined = m_pasteJoiner.joined(text, m_pasteWindow, now());
    if (joined != text)
        m_log.debug(QStringLiteral("Joined the dictation to the previous paste into the same window with a space"));
    return joined;
}

std::optional<quint64> DictationOrchestrator::frontmostWindow() const
{
    return m_services.applications ? m_services.applications->frontmostWindow() : std::nullopt;
}

void DictationOrchestrator::showPasteFallback(const QString& text)
{
    // Whatever the field holds now, it is not known to end with this text.
    m_pasteJoiner.forget();
    // One object with one identifier goes to both receivers, so the stored state and the shown
    // fallback refer to the same text.
    const TranscriptionPasteFallback fallback{QUuid::createUuid(), text};
    if (m_services.delivery.appState)
        m_services.delivery.appState->setTranscriptionPasteFallback(fallback);
    if (m_services.delivery.showPasteFallback)
        m_services.delivery.showPasteFallback(fallback);
}

// Runs as a chain in which each stage depends on the one before: send the key, wait until the text
// is fetched, record the paste, check the field, and submit if asked. Failure to send or to fetch
// ends the chain with the fallback. The arguments are taken by value because they must outlive the
// suspensions.
QCoro::Task<void> DictationOrchestrator::performAutoPaste(
    QString text, std::optional<AutoPastePreparation> preparation, bool submitAfterPaste)
{
    // Members may be touched after a wait only if this pointer is still set, as the orchestrator
    // can be destroyed while the coroutine is suspended.
    QPointer<DictationOrchestrator> alive(this);
    if (!preparation)
        preparation = prepareAutoPaste();
    if (!preparation->preflight.isReady() || !m_services.keyboardSimulator) {
        m_log.info(QStringLiteral("Auto-paste blocked: %1")
                       .arg(preparation->preflight.blockedReason.value_or(QStringLiteral("no keyboard"))));
        showPasteFallback(text);
        co_return;
    }
    // The baseline may have arrived after the preparation; one still on its way is not waited for, and would
    // come too late to tell the field before the paste.
    if (!preparation->baseline)
        preparation->baseline = currentAutoPasteVerificationBaseline();
    // Closes the door on a late baseline: a reading finished after the key is sent could already
    // contain the pasted text and would make a good paste look like an unchanged field.
    m_baselineCapturePending = false;
    const ClipboardPreservation preservation = preparation->clipboardSnapshot
        ? ClipboardPreservation::validatedSnapshot(*preparation->clipboardSnapshot)
        : ClipboardPreservation::full();
    QCoro::Task<bool> pasting = m_services.keyboardSimulator->pasteText(text, preservation);
    const bool sent = co_await std::move(pasting);
    if (!alive)
        co_return;
    if (!sent) {
        m_log.info(QStringLiteral("Auto-paste failed: the paste key could not be sent"));
        showPasteFallback(text);
        co_return;
    }
    // The checks below ask the focused application over the accessibility bus, which must wait until it has
    // taken the text from us.
    QCoro::Task<bool> fetching = m_services.keyboardSimulator->waitUntilPasteFetched();
    const bool fetched = co_await std::move(fetching);
    if (!alive)
        co_return;
    if (!fetched) {
        // The key went, but nothing took the text: it is not in the field, checked or not.
        m_log.info(QStringLiteral("Auto-paste failed: the focused application never fetched the text"));
        showPasteFallback(text);
        co_return;
    }
    // The window was noted when the text was formatted, just before this paste.
    m_pasteJoiner.pasted(m_pasteWindow, text, now());
    // With the field unreadable, the fetch is all the evidence there is, and the submit follows on
    // that alone.
    if (!preparation->canCheckPaste) {
        if (submitAfterPaste) {
            QCoro::Task<> submitting = m_services.keyboardSimulator->simulateSubmit();
            co_await std::move(submitting);
        }
        co_return;
    }
    // What has the focus right after the paste: the judge of last resort when the field cannot tell.
    FocusedTextTargetProbe probe;
    if (m_services.contextGatherer) {
        QCoro::Task<FocusedTextTargetProbe> probing = m_services.contextGatherer->captureFocusedTextTargetProbe();
        probe = co_await std::move(probing);
        if (!alive)
            co_return;
    }
    // With no Return to send, nobody has to wait for the verdict: the check runs on by itself and
    // this task ends before it does. The submit path below awaits the same check, because Return
    // must not go out before the outcome is known.
    if (!submitAfterPaste) {
        runBackgroundVerification(alive, text, preparation->baseline, probe);
        co_return;
    }
    QCoro::Task<AutoPasteVerdict> verifying = verifyAutoPaste(text, preparation->baseline);
    AutoPasteVerdict verdict = co_await std::move(verifying);
    if (!alive)
        co_return;
    // The probe's outcome replaces the undecided one, but a change of application seen by either
    // step is kept. If verification saw a change and the probe did not, the flag stays true and
    // Return is withheld.
    if (verdict.outcome == AutoPasteVerificationOutcome::inconclusive) {
        const AutoPasteVerdict probed = evaluateFocusedTextTargetProbe(probe, preparation->baseline);
        verdict.outcome = probed.outcome;
        verdict.applicationChanged = verdict.applicationChanged || probed.applicationChanged;
    }
    // Tested before the change of application, so a lost text is offered again even when the user
    // has moved on. A verdict that is still inconclusive, with no change seen, passes both tests
    // and is submitted.
    if (verdict.outcome == AutoPasteVerificationOutcome::confirmedFailure) {
        showPasteFallback(text);
        co_return;
    }
    if (verdict.applicationChanged) {
        // Return would land in whatever the user turned to meanwhile.
        m_log.info(QStringLiteral("Skipping submit after paste: the focused application changed"));
        co_return;
    }
    QCoro::Task<> submitting = m_services.keyboardSimulator->simulateSubmit();
    co_await std::move(submitting);
}

// Handles the paste that is not followed by a submit. Nothing more is typed, so a change of
// application does not matter here and the probe's verdict can replace the first one whole.
QCoro::Task<void> DictationOrchestrator::runBackgroundVerification(QPointer<DictationOrchestrator> self, QString text,
    std::optional<AutoPasteVerificationState> baseline, FocusedTextTargetProbe probe)
{
    if (!self)
        co_return;
    QCoro::Task<AutoPasteVerdict> verifying = self->verifyAutoPaste(text, baseline);
    AutoPasteVerdict verdict = co_await std::move(verifying);
    if (!self)
        co_return;
    if (verdict.outcome == AutoPasteVerificationOutcome::inconclusive)
        verdict = self->evaluateFocusedTextTargetProbe(probe, baseline);
    if (verdict.outcome == AutoPasteVerificationOutcome::confirmedFailure)
        self->showPasteFallback(text);
}

// Reads the field again after a delay and hands both pictures to judgeAutoPaste. A missing
// gatherer or a failed reading leaves the later picture empty, which is judged inconclusive and
// not as a failure. The default verdict is returned only when the orchestrator is gone, and both
// callers test for that before looking at it.
QCoro::Task<DictationOrchestrator::AutoPasteVerdict> DictationOrchestrator::verifyAutoPaste(
    QString insertedText, std::optional<AutoPasteVerificationState> baseline)
{
    QPointer<DictationOrchestrator> alive(this);
    if (m_services.scheduler) {
        QCoro::Task<> waiting = m_services.scheduler->sleep(verificationDelay);
        co_await std::move(waiting);
    }
    if (!alive)
        co_return AutoPasteVerdict{};
    std::optional<AutoPasteVerificationState> after;
    if (m_services.contextGatherer) {
        QCoro::Task<std::optional<FocusedInputSnapshot>> capturing
            = m_services.contextGatherer->captureFocusedInputSnapshot();
        const std::optional<FocusedInputSnapshot> snapshot = co_await std::move(capturing);
        if (!alive)
            co_return AutoPasteVerdict{};
        if (snapshot)
            after = AutoPasteVerificationState{snapshot->bundleIdentifier, *snapshot};
    }
    co_return judgeAutoPaste(insertedText, after, baseline);
}

// Weighs the evidence from strongest to weakest and claims success or failure only where the texts
// support it. Failure is reported in one case alone: the field reads exactly as before and the
// selection does not explain it. The flag in the verdict says that another application seems to
// have the focus.
DictationOrchestrator::AutoPasteVerdict DictationOrchestrator::judgeAutoPaste(const QString& insertedText,
    const std::optional<AutoPasteVerificationState>& after,
    const std::optional<AutoPasteVerificationState>& baseline) const
{
    using enum AutoPasteVerificationOutcome;
    if (!after) {
        m_log.debug(QStringLiteral("Auto-paste verification skipped: no post-paste verification state"));
        return {inconclusive, false};
    }
    const QString observed = pasteNormalized(after->snapshot.text);
    const QString inserted = pasteNormalized(insertedText);
    // The test for emptiness is needed because a search for an empty string succeeds in every
    // text.
    const bool contains = !inserted.isEmpty() && observed.contains(inserted);
    // With no earlier text to compare, finding the inserted text counts as success, while its
    // absence proves nothing. The application is compared only when both sides name one.
    if (!baseline) {
        const std::optional<QString> captured = m_currentContext ? m_currentContext->bundleIdentifier : std::nullopt;
        if (captured && after->bundleIdentifier && *captured != *after->bundleIdentifier) {
            m_log.debug(QStringLiteral("Auto-paste verification remained inconclusive: observed bundle mismatch "
                                       "without baseline (%1 != %2)")
                            .arg(*after->bundleIdentifier, *captured));
            return {inconclusive, true};
        }
        if (contains) {
            m_log.debug(QStringLiteral("Auto-paste verification confirmed success via observed text containment"));
            return {confirmedSuccess, false};
        }
        m_log.debug(QStringLiteral("Auto-paste verification remained inconclusive: no baseline snapshot and "
                                   "observed text does not contain inserted text"));
        return {inconclusive, false};
    }
    // The optionals are compared directly: two unnamed applications count as the same, a named and
    // an unnamed one as a change.
    if (baseline->bundleIdentifier != after->bundleIdentifier) {
        m_log.debug(QStringLiteral("Auto-paste verification skipped: frontmost app changed from %1 to %2")
                        .arg(baseline->bundleIdentifier.value_or(QStringLiteral("unknown")),
                            after->bundleIdentifier.value_or(QStringLiteral("unknown"))));
        return {inconclusive, true};
    }
    const QString before = pasteNormalized(baseline->snapshot.text);
    // Text that was there before proves nothing by being there after: only then do the counts decide.
    if (contains && !before.contains(inserted)) {
        m_log.debug(QStringLiteral("Auto-paste verification confirmed success via observed text containment"));
        return {confirmedSuccess, false};
    }
    // A paste replaces the selection, so the selected part is separated from what should survive.
    // For "ok ok!" with location 3 and length 3, the surviving part is "ok " and the selected part
    // is "ok!". With no selection the whole text survives and the selected part is empty.
    const auto selection = baseline->snapshot.selectionRange;
    const auto [beforeSelection, afterSelection] = splitTextAroundSelection(before, selection);
    const QString selected = selection
        ? before.mid(beforeSelection.size(), before.size() - beforeSelection.size() - afterSelection.size())
        : QString();
    if (observed == before) {
        if (!inserted.isEmpty() && selected == inserted) {
            // The selection was replaced by the same text: an unchanged field is what a paste leaves too.
            m_log.debug(QStringLiteral("Auto-paste verification inconclusive after synthetic paste"));
            return {inconclusive, false};
        }
        m_log.debug(QStringLiteral("Auto-paste verification confirmed failure: focused input text unchanged"));
        return {confirmedFailure, false};
    }
    // Counts against the surviving text, not the full earlier one. Pasting "ok" over "ok!" in "ok
    // ok!" leaves "ok ok": two occurrences against one in "ok ", hence success. The full earlier
    // text also holds two, and comparing with it would hide the paste.
    if (contains
        && pasteOccurrences(observed, inserted) > pasteOccurrences(beforeSelection + afterSelection, inserted)) {
        m_log.debug(QStringLiteral("Auto-paste verification confirmed success via occurrence count"));
        return {confirmedSuccess, false};
    }
    // The field did change, but not in a way that shows the insertion, as when the application
    // altered the text on arrival.
    m_log.debug(QStringLiteral("Auto-paste verification inconclusive after synthetic paste"));
    return {inconclusive, false};
}

// Judges by the kind of element that had the focus right after the paste, not by its text. It can
// confirm a failure but not a success, since a suitable target does not prove that the text
// arrived.
DictationOrchestrator::AutoPasteVerdict DictationOrchestrator::evaluateFocusedTextTargetProbe(
    const FocusedTextTargetProbe& probe, const std::optional<AutoPasteVerificationState>& baseline) const
{
    using enum AutoPasteVerificationOutcome;
    // A differing application makes the element's kind meaningless for this paste. Unlike in
    // judgeAutoPaste, a missing name on either side is not taken as a change.
    if (baseline && baseline->bundleIdentifier && probe.bundleIdentifier
        && *baseline->bundleIdentifier != *probe.bundleIdentifier) {
        m_log.debug(QStringLiteral("Auto-paste verification remained inconclusive: focused element probe bundle "
                                   "mismatch (%1 != %2)")
                        .arg(*probe.bundleIdentifier, *baseline->bundleIdentifier));
        return {inconclusive, true};
    }
    const QString role = probe.role.value_or(QStringLiteral("unknown"));
    switch (probe.classification) {
    case FocusedTextTargetProbe::Classification::textTargetLike:
        m_log.debug(QStringLiteral("Auto-paste verification remained inconclusive: focused element still looks "
                                   "text-target-like (role: %1, hasSelectedTextRange: %2, hasReadableStringValue: %3, "
                                   "hasSettableValue: %4)")
                        .arg(role, boolText(probe.hasSelectedTextRangeAttribute),
                            boolText(probe.hasReadableStringValue), boolText(probe.hasSettableValueAttribute)));
        return {inconclusive, false};
    case FocusedTextTargetProbe::Classification::notTextTargetLike:
        m_log.debug(QStringLiteral("Auto-paste verification confirmed failure: focused element is not "
                                   "text-target-like (role: %1, hasFocusedElement: %2, hasSelectedTextRange: %3, "
                                   "hasReadableStringValue: %4, hasSettableValue: %5)")
                        .arg(role, boolText(probe.hasFocusedElement), boolText(probe.hasSelectedTextRangeAttribute),
                            boolText(probe.hasReadableStringValue), boolText(probe.hasSettableValueAttribute)));
        return {confirmedFailure, false};
    // Leaves the switch for the shared ending: an element that could not be classified is no proof
    // of failure, so no fallback is raised for it.
    case FocusedTextTargetProbe::Classification::unknown:
        break;
    }
    m_log.debug(QStringLiteral("Auto-paste verification remained inconclusive: focused element probe unavailable "
                               "(role: %1, hasFocusedElement: %2)")
                    .arg(role, boolText(probe.hasFocusedElement)));
    return {inconclusive, false};
}

} // namespace orvix
