/*
 * Runs test QML in an engine per harness and turns the warnings it raises into test failures.
 * Warnings reach m_warnings by two routes: the engine's warnings signal, and a process-wide
 * message handler that finds the list through a file-level pointer. Loading by text or by URL ends
 * in create, which keeps one root at a time. The destructor reports what is still in the list.
 */
#include "QmlTestHarness.h"

#include "style/Theme.h"

#include <QQmlComponent>
#include <QQmlError>
#include <QQuickItem>

#include <gtest/gtest.h>

void qml_register_types_OrvixUI();

namespace orvix::test {

namespace {

// Where the warnings logged now go: the living harness's list (one at a time, as a binary's tests run one after
// another).
QStringList* collectedWarnings = nullptr;
QtMessageHandler qmlHarnessPreviousHandler = nullptr;

// A null category counts as empty and matches nothing; "qt.qml.binding" matches by its prefix,
// while "qml" and "js" must match whole.
bool isQmlCategory(const char* category)
{
    const QByteArray name(category ? category : "");
    return name == "qml" || name == "js" || name.startsWith("qt.qml") || name.startsWith("qt.quick");
}

void collectQmlWarning(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // QML code's console.warn and Qt Quick's complaints (binding loops, missing properties) come this way; a
    // warning of any other category reaches the previous handler only.
    if (collectedWarnings && type >= QtWarningMsg
        && (isQmlCategory(context.category)
            || (context.file && (qstrncmp(context.file, "qrc:", 4) == 0 || qstrncmp(context.file, "file:", 5) == 0))))
        collectedWarnings->append(message);
    if (qmlHarnessPreviousHandler)
        qmlHarnessPreviousHandler(type, context, message);
}

} // namespace

QmlHarness::QmlHarness()
{
    // A function-local static runs its initialiser once per process, however many harnesses the
    // tests make.
    static const bool registered = [] {
        qml_register_types_OrvixUI();
        return true;
    }();
    Q_UNUSED(registered);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(&m_engine, &QQmlEngine::warnings, [this](const QList<QQmlError>& warnings) {
        for (const QQmlError& warning : warnings)
            m_warnings << warning.toString();
    });
    // Set before the handler goes in: a message handler is a plain function without user data, so
    // this pointer is its way to the list.
    collectedWarnings = &m_warnings;
    qmlHarnessPreviousHandler = qInstallMessageHandler(collectQmlWarning);
}

QmlHarness::~QmlHarness()
{
    // The root and the window go while the handler is still in place, so warnings logged during
    // their teardown count too. m_engine, a member, outlives both.
    delete m_root;
    m_window.reset();
    qInstallMessageHandler(qmlHarnessPreviousHandler);
    collectedWarnings = nullptr;
    for (const QString& warning : std::as_const(m_warnings))
        ADD_FAILURE() << "QML warning: " << warning.toStdString();
}

QObject* QmlHarness::create(QQmlComponent& component, const QVariantMap& properties)
{
    // Returning here leaves an earlier root alive and still in m_root.
    if (!component.isReady()) {
        ADD_FAILURE() << "the QML does not load: " << component.errorString().toStdString();
        return nullptr;
    }
    delete m_root;
    m_root = component.createWithInitialProperties(properties);
    if (!m_root)
        ADD_FAILURE() << "the QML made no object: " << component.errorString().toStdString();
    return m_root;
}

QObject* QmlHarness::load(const QByteArray& qml, const QVariantMap& properties)
{
    QQmlComponent component(&m_engine);
    // The made-up file: URL also lets collectQmlWarning recognise the snippet's messages by their
    // source file.
    component.setData(qml, QUrl(QStringLiteral("file:///orvix-test/Snippet.qml")));
    return create(component, properties);
}

QObject* QmlHarness::loadUrl(const QUrl& url, const QVariantMap& properties)
{
    QQmlComponent component(&m_engine, url);
    return create(component, properties);
}

QQuickItem* QmlHarness::show(const QByteArray& qml, int width, int height, const QVariantMap& properties)
{
    auto* item = qobject_cast<QQuickItem*>(load(qml, properties));
    if (!item) {
        if (m_root)
            ADD_FAILURE() << "the QML's root is no item";
        return nullptr;
    }
    if (!m_window)
        m_window = std::make_unique<QQuickWindow>();
    item->setParentItem(m_window->contentItem());
    item->setSize(QSizeF(width, height));
    m_window->resize(width, height);
    m_window->show();
    return item;
}

Theme& QmlHarness::theme()
{
    return *m_engine.singletonInstance<Theme*>(qmlTypeId("OrvixUI", 1, 0, "Theme"));
}

QStringList QmlHarness::takeWarnings()
{
    // Leaves the list empty, so the destructor reports just what is logged after this call.
    return std::exchange(m_warnings, {});
}

QQuickItem* QmlHarness::find(const QString& objectName, QQuickItem* root) const
{
    if (!root)
        root = qobject_cast<QQuickItem*>(m_root);
    if (!root)
        return nullptr;
    if (root->objectName() == objectName)
        return root;
    // Depth first over visual children: the first match in that order wins, and plain QObjects are
    // not searched.
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = find(objectName, child))
            return found;
    return nullptr;
}

} // namespace orvix::test
