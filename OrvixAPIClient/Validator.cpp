/*
 * Checks a text against its rule, collecting the broken constraints before throwing, so one
 * ValidationError reports them together.
 */
#include "Validator.h"

#include "UnicodeText.h"

#include <QRegularExpression>

namespace orvix {

QString Validator::validate(const QString& text, const StringRule& rule)
{
    QSet<StringValidationErrorKind> kinds;
    // Counts graphemes, not QChars: an e followed by a combining accent is two QChars but has
    // length 1, and both limits are inclusive.
    const qint64 length = unicode::graphemes(text).size();
    if (rule.minLength && length < *rule.minLength)
        kinds.insert(StringValidationErrorKind::minLength);
    if (rule.maxLength && length > *rule.maxLength)
        kinds.insert(StringValidationErrorKind::maxLength);
    if (rule.pattern) {
        const QRegularExpression pattern(*rule.pattern, QRegularExpression::CaseInsensitiveOption);
        if (!pattern.isValid())
            throw InvalidPatternError(pattern.errorString());
        if (!pattern.match(text).hasMatch())
            kinds.insert(StringValidationErrorKind::pattern);
    }
    if (!kinds.isEmpty())
        throw ValidationError<StringValidationErrorKind>(std::move(kinds));
    return text;
}

} // namespace orvix
