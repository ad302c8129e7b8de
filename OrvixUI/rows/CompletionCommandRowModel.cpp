/*
 * Keeps the state of a settings row in which the user edits, previews and tests a shell command.
 * Edits by the user and values set by the caller meet in changeTemplate, which signals
 * commandTemplateEdited only for the former. Tests and copies finish later, through a coroutine or
 * a scheduled call, so both hold a guarded pointer to the row. Several properties share
 * stateChanged, so a change to something they are computed from has to emit it too.
 */
#include "rows/CompletionCommandRowModel.h"

#include "Pasteboard.h"
#include "TextFieldClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>
#include <QVariantMap>

namespace orvix {

// The timer has this object as its context, so a pending call is dropped when the row is
// destroyed.
CompletionCommandRowModel::CompletionCommandRowModel(QObject* parent)
    : QObject(parent)
    , m_schedule([this](int ms, std::function<void()> work) { QTimer::singleShot(ms, this, std::move(work)); })
{
}

void CompletionCommandRowModel::setTestFunction(TestFunction test)
{
    m_test = std::move(test);
    emit stateChanged();
}

void CompletionCommandRowModel::setCommandTemplate(const QString& text)
{
    changeTemplate(text, false);
}

void CompletionCommandRowModel::edit(const QString& text)
{
    changeTemplate(text, true);
}

void CompletionCommandRowModel::changeTemplate(const QString& text, bool byUser)
{
    // Also ends the round trip of an edit: a caller that writes the edited text back through
    // setCommandTemplate changes nothing and causes no more signals.
    if (text == m_template)
        return;
    m_template = text;
    // Any change of the text takes away a failure shown for the text before.
    m_failure.reset();
    emit commandTemplateChanged();
    emit stateChanged();
    if (byUser)
        emit commandTemplateEdited(text);
}

void CompletionCommandRowModel::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    emit expandedChanged();
    // showsPreview depends on the expansion but is notified through stateChanged.
    emit stateChanged();
}

void CompletionCommandRowModel::setShell(const QString& shell)
{
    if (shell == m_shell)
        return;
    m_shell = shell;
    emit shellChanged();
}

QString CompletionCommandRowModel::description() const
{
    return tr("Runs after each transcription with your login shell (%1).")
        .arg(QStringLiteral("%1 -lc").arg(m_shell.isEmpty() ? QStringLiteral("/bin/sh") : m_shell));
}

// Puts a command of several lines on one line: "cd a", an empty line and an indented "make" become
// "cd a   make", with three spaces marking the old line break.
QString CompletionCommandRowModel::preview(const QString& text)
{
    QStringList lines;
    for (const QString& line : text.trimmed().split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines.join(QStringLiteral("   "));
}

QVariantList CompletionCommandRowModel::variables() const
{
    return {
        QVariantMap{{QStringLiteral("name"), QStringLiteral("$ORVIX_TRANSCRIPT_OUTPUT")},
            {QStringLiteral("description"), tr("Final saved transcript output.")}},
        QVariantMap{{QStringLiteral("name"), QStringLiteral("$ORVIX_ORIGINAL_TRANSCRIPT_OUTPUT")},
            {QStringLiteral("description"),
                tr("Original transcript text when the final output is enhanced; otherwise empty.")}},
    };
}

QObject* CompletionCommandRowModel::pasteboardObject() const
{
    return m_pasteboard.data();
}

void CompletionCommandRowModel::setPasteboardObject(QObject* pasteboard)
{
    // An object of another type casts to null and so unsets the pasteboard, just as null does.
    Pasteboard* typed = qobject_cast<Pasteboard*>(pasteboard);
    if (typed == m_pasteboard)
        return;
    m_pasteboard = typed;
    emit pasteboardChanged();
}

void CompletionCommandRowModel::setFailure(std::optional<InlineTestFailure> failure)
{
    m_failure = std::move(failure);
    emit stateChanged();
}

void CompletionCommandRowModel::clear()
{
    changeTemplate(QString(), true);
    // Needed although changeTemplate drops the failure as well: with a template that is already
    // empty it returns early.
    setFailure(std::nullopt);
}

void CompletionCommandRowModel::test()
{
    if (!m_test || m_testing || !hasCommand())
        return;
    m_failure.reset();
    // Set before the test function is called, so a second call to test() returns at once and
    // testEnabled is already false when stateChanged arrives.
    m_testing = true;
    emit stateChanged();
    QCoro::Task<TestResult> running = m_test(m_template);
    QPointer<CompletionCommandRowModel> self(this);
    // The result is applied whenever it comes, also after an edit or a collapse; a row gone by then is skipped.
    running.then([self](const TestResult& result) {
        if (!self)
            return;
        self->m_testing = false;
        // Only a failure leaves something to show; the message of a success is not kept.
        if (result.kind == TestResult::Kind::failure)
            self->setFailure(InlineTestFailure{result.message, result.details});
        else
            self->setFailure(std::nullopt);
    });
}

void CompletionCommandRowModel::copyVariable(const QString& name)
{
    if (m_writeClipboard)
        m_writeClipboard(name);
    else if (m_pasteboard)
        m_pasteboard->writeText(name);
    else if (QGuiApplication::clipboard())
        QGuiApplication::clipboard()->setText(name);
    m_copiedVariableName = name;
    // With copies at 0 ms and 1000 ms, the reset at 1500 ms carries token 1, finds 2 and does
    // nothing; the one at 2500 ms clears the name.
    const int token = ++m_copiedStateToken;
    emit stateChanged();
    QPointer<CompletionCommandRowModel> self(this);
    // Only the latest copy takes the check mark away: an earlier one's reset finds a newer token and stays.
    m_schedule(copiedResetMs, [self, token] {
        // A scheduler given through setScheduler may run the work after the row is gone, so the
        // pointer is checked here too.
        if (!self || self->m_copiedStateToken != token)
            return;
        self->m_copiedVariableName.reset();
        emit self->stateChanged();
    });
}

void CompletionCommandRowModel::prepareEditor(QObject* editor)
{
    stopTextFieldClipboardQuestions(editor);
}

} // namespace orvix
