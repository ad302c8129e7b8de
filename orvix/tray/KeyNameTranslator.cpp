/*
 * Builds a map from Qt's portable key words to the names in the shared key tables, then answers
 * Qt's lookups of shortcut words from it while installed on the application.
 */
#include "tray/KeyNameTranslator.h"

#include "dictation/GlobalShortcut.h"
#include "tray/KeySymbols.h"

#include <QCoreApplication>
#include <QKeySequence>

namespace orvix {

KeyNameTranslator::KeyNameTranslator(QObject* parent) : QTranslator(parent)
{
    for (const auto& [flag, name] : modifierDisplayOrder()) {
        if (flag == GlobalShortcut::command)
            m_names.insert(QStringLiteral("Meta"), name);
    }
    for (const KeyName& row : keyNames()) {
        const auto mapping = keyMapping(row.keyCode);
        // Modifier rows are skipped because both sides share one Qt key, so "Left Super" and
        // "Right Super" would compete for one entry.
        if (row.flag != 0 || !mapping || mapping->qtKey == Qt::Key_unknown)
            continue;
        const QString qtName = QKeySequence(mapping->qtKey).toString(QKeySequence::PortableText);
        if (qtName != row.name)
            m_names.insert(qtName, row.name);
    }
    if (QCoreApplication* application = QCoreApplication::instance())
        m_installed = application->installTranslator(this);
}

KeyNameTranslator::~KeyNameTranslator()
{
    if (m_installed && QCoreApplication::instance())
        QCoreApplication::removeTranslator(this);
}

QString KeyNameTranslator::translate(const char* context, const char* sourceText, const char*, int) const
{
    // A null string tells Qt that this translator has no answer, so other contexts and unmapped
    // words keep their usual text.
    if (qstrcmp(context, "QShortcut") != 0 || !sourceText)
        return {};
    return m_names.value(QString::fromUtf8(sourceText));
}

} // namespace orvix
