#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace orvix {

class Pasteboard;

// The state of the completion command's settings row: the caller's template (the row stores nothing; it reports
// every edit and the caller saves), expansion, a test through the caller's function and its failure, and the
// copied-variable check mark.
class CompletionCommandRowModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString commandTemplate READ commandTemplate WRITE setCommandTemplate NOTIFY commandTemplateChanged)
    Q_PROPERTY(bool expanded READ isExpanded WRITE setExpanded NOTIFY expandedChanged)
    // The login shell the description names; the caller passes the one the commands run with.
    Q_PROPERTY(QString shell READ shell WRITE setShell NOTIFY shellChanged)
    Q_PROPERTY(QString description READ description NOTIFY shellChanged)
    Q_PROPERTY(bool hasCommand READ hasCommand NOTIFY commandTemplateChanged)
    Q_PROPERTY(QString commandPreview READ commandPreview NOTIFY commandTemplateChanged)
    Q_PROPERTY(bool showsPreview READ showsPreview NOTIFY stateChanged)
    Q_PROPERTY(QString headerActionTitle READ headerActionTitle NOTIFY commandTemplateChanged)
    Q_PROPERTY(bool hasTestFunction READ hasTestFunction NOTIFY stateChanged)
    Q_PROPERTY(bool testing READ isTesting NOTIFY stateChanged)
    Q_PROPERTY(bool testEnabled READ testEnabled NOTIFY stateChanged)
    Q_PROPERTY(bool clearEnabled READ hasCommand NOTIFY commandTemplateChanged)
    Q_PROPERTY(bool hasFailure READ hasFailure NOTIFY stateChanged)
    Q_PROPERTY(QString failureMessage READ failureMessage NOTIFY stateChanged)
    Q_PROPERTY(bool failureHasDetails READ failureHasDetails NOTIFY stateChanged)
    Q_PROPERTY(QString failureDetails READ failureDetails NOTIFY stateChanged)
    Q_PROPERTY(QString copiedVariableName READ copiedVariableName NOTIFY stateChanged)
    // [{"name", "description"}] in display order.
    Q_PROPERTY(QVariantList variables READ variables CONSTANT)
    // The desktop's clipboard (the application's `Pasteboard`); without one the copy goes to Qt's clipboard.
    Q_PROPERTY(QObject* pasteboard READ pasteboardObject WRITE setPasteboardObject NOTIFY pasteboardChanged)
public:
    struct TestResult {
        enum class Kind { success, failure };
        Kind kind = Kind::success;
        QString message;
        std::optional<QString> details; // failure only
        static TestResult success(QString message) { return {Kind::success, std::move(message), std::nullopt}; }
        static TestResult failure(QString message, std::optional<QString> details)
        {
            return {Kind::failure, std::move(message), std::move(details)};
        }
        bool operator==(const TestResult&) const = default;
    };
    // Called with the template exactly as the row holds it; it reports a failed test as a failure value.
    using TestFunction = std::function<QCoro::Task<TestResult>(QString)>;
    // Runs `work` after `ms` milliseconds on this thread (a test hands its own, moved by hand).
    using Scheduler = std::function<void(int ms, std::function<void()> work)>;

    static constexpr int copiedResetMs = 1500;

    explicit CompletionCommandRowModel(QObject* parent = nullptr);

    void setTestFunction(TestFunction test);
    void setScheduler(Scheduler scheduler) { m_schedule = std::move(scheduler); }
    void setClipboardWriter(std::function<void(const QString&)> write) { m_writeClipboard = std::move(write); }

    QString commandTemplate() const { return m_template; }
    // The caller's value: no `commandTemplateEdited`, but a failure shown for the old text goes.
    void setCommandTemplate(const QString& text);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QString shell() const { return m_shell; }
    void setShell(const QString& shell);
    QString description() const;

    bool hasCommand() const { return !m_template.trimmed().isEmpty(); }
    static QString preview(const QString& text);
    QString commandPreview() const { return preview(m_template); }
    bool showsPreview() const { return hasCommand() && !m_expanded; }
    QString headerActionTitle() const { return hasCommand() ? tr("Edit") : tr("Add"); }
    bool hasTestFunction() const { return bool(m_test); }
    bool isTesting() const { return m_testing; }
    bool testEnabled() const { return hasCommand() && !m_testing; }
    bool hasFailure() const { return m_failure.has_value(); }
    QString failureMessage() const { return m_failure ? m_failure->message : QString(); }
    bool failureHasDetails() const { return m_failure && m_failure->details; }
    QString failureDetails() const { return m_failure ? m_failure->details.value_or(QString()) : QString(); }
    QString copiedVariableName() const { return m_copiedVariableName.value_or(QString()); }
    QVariantList variables() const;
    QObject* pasteboardObject() const;
    void setPasteboardObject(QObject* pasteboard);

    // The user typed: the caller stores the text it hears through `commandTemplateEdited`.
    Q_INVOKABLE void edit(const QString& text);
    Q_INVOKABLE void toggleExpanded() { setExpanded(!m_expanded); }
    Q_INVOKABLE void clear();
    Q_INVOKABLE void test();
    Q_INVOKABLE void copyVariable(const QString& name);
    // The editor asks no other application for the clipboard's formats (stopTextFieldClipboardQuestions).
    Q_INVOKABLE static void prepareEditor(QObject* editor);

signals:
    void commandTemplateChanged();
    void commandTemplateEdited(const QString& text);
    void expandedChanged();
    void shellChanged();
    void stateChanged();
    void pasteboardChanged();

private:
    struct InlineTestFailure {
        QString message;
        std::optional<QString> details;
    };
    void changeTemplate(const QString& text, bool byUser);
    void setFailure(std::optional<InlineTestFailure> failure);

    QString m_template;
    QString m_shell;
    bool m_expanded = false;
    bool m_testing = false;
    std::optional<InlineTestFailure> m_failure;
    std::optional<QString> m_copiedVariableName;
    int m_copiedStateToken = 0;
    TestFunction m_test;
    Scheduler m_schedule;
    std::function<void(const QString&)> m_writeClipboard;
    QPointer<Pasteboard> m_pasteboard;
};

} // namespace orvix
