/*
 * Joins the table of key shapes into one alternation, longest prefix first, and compiles it on
 * first use into two patterns kept for the process: one matches anywhere, the other only from a
 * word boundary.
 */
#include "providers/ProviderKeyShapes.h"

#include <QStringList>

#include <algorithm>

namespace orvix {

namespace {

QString providerKeyAlternatives()
{
    QList<ProviderKeyShape> shapes(std::begin(providerKeyShapes), std::end(providerKeyShapes));
    // Longer prefixes first, so that "csk-…" is taken whole rather than from its "sk-".
    std::stable_sort(shapes.begin(), shapes.end(),
        [](const ProviderKeyShape& a, const ProviderKeyShape& b) { return qstrlen(a.prefix) > qstrlen(b.prefix); });
    QStringList alternatives;
    // The entry with prefix gsk_ and minimum 20 becomes gsk_[A-Za-z0-9_*-]{20,}; escaping keeps
    // the prefix's own characters literal.
    for (const ProviderKeyShape& shape : shapes)
        alternatives.append(QRegularExpression::escape(QString::fromLatin1(shape.prefix))
            + QStringLiteral("[A-Za-z0-9_*-]{%1,}").arg(shape.minimumKeyCharacters));
    return alternatives.join(u'|');
}

} // namespace

const QRegularExpression& providerKeyPattern(bool atWordStart)
{
    static const QRegularExpression anywhere(QStringLiteral("(?:") + providerKeyAlternatives() + u')');
    static const QRegularExpression wordStart(QStringLiteral("\\b(?:") + providerKeyAlternatives() + u')');
    return atWordStart ? wordStart : anywhere;
}

} // namespace orvix
