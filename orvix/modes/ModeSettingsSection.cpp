/*
 * Holds the mode screen's working copy in one `m_values` and reports its edits through the single
 * signal `valuesChanged`. `ModeModelSelection` works on the `models` part of that same object by
 * reference, so a setter here and a model choice there act on shared state. The streaming and
 * speaker setters ask it what the current voice model supports before they store anything.
 * `setValues()` replaces the copy and reads the lists again. The completion command's test runs as
 * a coroutine, handed to a row model by `attachCompletionRow()`.
 */
#include "modes/ModeSettingsSection.h"

#include "notifications/ToastManager.h"
#include "settings/GlobalShortcutRecorder.h"
#include "transcripts/TranscriptionLanguage.h"

#include <QCoreApplication>

namespace orvix {

namespace {

// A free function has no `tr()`, so the translation context is spelled out; where no translation
// is found, Qt returns the source text.
QString sectionText(const char* text)
{
    return QCoreApplication::translate("ModeSettingsSection", text);
}

// The default entry must stay first: `languageIndex()` and `chooseLanguage()` both take index 0 to
// mean that no language is stored.
QVariantList languageEntriesFor(const QLocale& locale)
{
    QVariantList entries{QVariantMap{{QStringLiteral("code"), QString()},
        {QStringLiteral("text"), ModeSettingsSection::defaultLanguageText(locale)}}};
    for (const Language& language : TranscriptionLanguages::list())
        entries.append(QVariantMap{{QStringLiteral("code"), language.code},
            {QStringLiteral("text"), language.name + QLatin1Char(' ') + language.flag}});
    return entries;
}

} // namespace

// `m_models` keeps a reference into `m_values`, and its initialiser reads `m_deps`, so both must
// be declared before it in the class. `dependencies` is moved from at the start; later
// initialisers have to read `m_deps`.
ModeSettingsSection::ModeSettingsSection(Dependencies dependencies, const QUuid& ownerId, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_models(m_deps.models, m_values.models)
    , m_owner(QStringLiteral("mode:") + ownerId.toString(QUuid::WithoutBraces))
    , m_languages(languageEntriesFor(m_deps.locale))
{
    // The model selection writes into `m_values.models` directly; without this forwarding, the
    // streaming and speaker properties here would not notify after such a write.
    connect(&m_models, &ModeModelSelection::valuesChanged, this, &ModeSettingsSection::valuesChanged);
    m_models.loadAvailableModels();
}

void ModeSettingsSection::setValues(const Values& values)
{
    // Assigns in place, so the reference held by `m_models` stays valid and sees the new values.
    // The lists are reloaded before the signal, so its listeners read values and model
    // capabilities that belong together.
    m_values = values;
    m_models.loadAvailableModels();
    emit valuesChanged();
}

void ModeSettingsSection::setHasValidInstructions(bool valid)
{
    if (m_hasValidInstructions == valid)
        return;
    m_hasValidInstructions = valid;
    emit hasValidInstructionsChanged();
}

void ModeSettingsSection::expand()
{
    if (m_showAdvanced)
        return;
    m_showAdvanced = true;
    emit showAdvancedSettingsChanged();
}

QString ModeSettingsSection::defaultLanguageText(const QLocale& locale)
{
    // The system's language, named as its speakers name it.
    const TranscriptionLanguage language = TranscriptionLanguage::systemDefault(locale);
    // A locale without a native name falls back to the upper-cased id. Only the first character of
    // a name is raised: "français" becomes "Français (Default)".
    QString name = language.nativeName.isEmpty() ? language.id.toUpper() : language.nativeName;
    name = name.left(1).toUpper() + name.mid(1);
    return name + sectionText(" (Default)");
}

int ModeSettingsSection::languageIndex() const
{
    if (!m_values.language)
        return 0;
    // Starts at 1 to skip the default entry. A stored code that the list lacks gives -1, which
    // keeps it distinct from "follow the default" at 0.
    for (int i = 1; i < m_languages.size(); ++i) {
        if (m_languages[i].toMap().value(QStringLiteral("code")).toString() == *m_values.language)
            return i;
    }
    return -1;
}

void ModeSettingsSection::chooseLanguage(int index)
{
    if (index < 0 || index >= m_languages.size())
        return;
    const QString code = m_languages[index].toMap().value(QStringLiteral("code")).toString();
    // Index 0 is stored as no value, not as the entry's empty code, because `languageIndex()`
    // recognises the default by the missing value.
    m_values.language = index == 0 ? std::nullopt : std::optional<QString>(code);
    emit valuesChanged();
}

void ModeSettingsSection::setEnableStreaming(bool on)
{
    // A voice model that cannot stream keeps the option off.
    on = on && m_models.streamingSupported();
    // The comparison uses the already limited value: asking for streaming with a model that cannot
    // stream, while it is off, changes nothing and emits nothing.
    if (m_values.models.enableStreaming == on)
        return;
    m_values.models.enableStreaming = on;
    emit valuesChanged();
}

void ModeSettingsSection::setIdentifySpeakers(bool on)
{
    on = on && m_models.diarizationSupported();
    if (m_values.models.identifySpeakers == on)
        return;
    m_values.models.identifySpeakers = on;
    emit valuesChanged();
}

void ModeSettingsSection::setRecordDeviceOutput(bool on)
{
    // The sound server lets every client record the desktop's output: there is no permission to ask for.
    if (m_values.recordDeviceOutput == on)
        return;
    m_values.recordDeviceOutput = on;
    emit valuesChanged();
}

void ModeSettingsSection::setAutoPaste(bool on)
{
    if (m_values.autoPaste == on)
        return;
    m_values.autoPaste = on;
    // Submission is cleared before the one signal goes out, so its listeners don't see submission
    // on with insertion off.
    if (!on)
        m_values.autoSubmit = false;
    emit valuesChanged();
}

void ModeSettingsSection::setAutoSubmit(bool on)
{
    on = on && m_values.autoPaste;
    if (m_values.autoSubmit == on)
        return;
    m_values.autoSubmit = on;
    emit valuesChanged();
}

QVariant ModeSettingsSection::shortcutValue() const
{
    return GlobalShortcutRecorder::toVariant(m_values.shortcut);
}

void ModeSettingsSection::setShortcut(const QVariant& shortcut)
{
    // Stored and announced without comparing with the old shortcut, unlike the setters for plain
    // values.
    m_values.shortcut = GlobalShortcutRecorder::fromVariant(shortcut);
    emit valuesChanged();
}

void ModeSettingsSection::clearShortcut()
{
    m_values.shortcut.reset();
    emit valuesChanged();
}

void ModeSettingsSection::setCompletionCommand(const QString& command)
{
    if (m_values.completionCommand == command)
        return;
    // An overlong command is stored as it is; only `completionCommandMessage()` reports it.
    m_values.completionCommand = command;
    emit valuesChanged();
}

QString ModeSettingsSection::completionCommandMessage() const
{
    // `size()` counts UTF-16 units, and the limit itself is allowed: 8000 gives no message, 8001
    // does.
    if (m_values.completionCommand.size() > maximumCompletionCommandLength)
        return sectionText("The completion command is longer than %1 characters.").arg(maximumCompletionCommandLength);
    return {};
}

// The template is taken by value, so the coroutine owns it while suspended.
QCoro::Task<CompletionCommandRowModel::TestResult> ModeSettingsSection::testCompletionCommand(QString commandTemplate)
{
    using Result = ModeCompletionCommandService::CommandExecutionResult;
    using Kind = ModeCompletionCommandService::CommandExecutionOutcome::Kind;
    // Fetched before the suspension; after the `co_await` the code uses only this pointer and
    // locals, no member of the section. The `ToastManager` must outlive a running test.
    ToastManager* toasts = &m_deps.toasts;
    // Not a conditional expression around the co_await: GCC 12 destroys its result twice.
    Result result{ModeCompletionCommandService::CommandExecutionOutcome::launchFailed(
                      sectionText("Completion commands are not available.")),
        QString(), QString()};
    if (m_deps.testCommand) {
        Result ran = co_await m_deps.testCommand(std::move(commandTemplate));
        result = std::move(ran);
    }
    const QString title = result.outcome.testTitle();
    if (result.outcome.kind() == Kind::succeeded) {
        toasts->show(ToastType::success, title, 2.0);
        co_return CompletionCommandRowModel::TestResult::success(title);
    }
    toasts->show(ToastType::error, title, 3.0);
    co_return CompletionCommandRowModel::TestResult::failure(
        result.outcome.userMessage(), result.outputSummary(6, 600, true));
}

void ModeSettingsSection::attachCompletionRow(QObject* rowModel)
{
    auto* row = qobject_cast<CompletionCommandRowModel*>(rowModel);
    if (!row)
        return;
    // The row may outlive this section, so the function it keeps holds a guarded pointer and
    // checks it at the start of each run. With the section gone, the test ends as a failure with
    // an empty message.
    QPointer<ModeSettingsSection> self(this);
    row->setTestFunction([self](QString text) -> QCoro::Task<CompletionCommandRowModel::TestResult> {
        if (!self)
            co_return CompletionCommandRowModel::TestResult::failure(QString(), std::nullopt);
        co_return co_await self->testCompletionCommand(std::move(text));
    });
}

} // namespace orvix
