#pragma once

#include <QList>
#include <QString>

#include <memory>
#include <optional>

struct URegularExpression;

namespace orvix {

// A compiled ICU regular expression (the pattern language of the platform's regular-expression class), for
// rules that are written in it.
class IcuRegex {
public:
    struct Match {
        qsizetype start = 0; // UTF-16 offsets into the text
        qsizetype end = 0;
        QList<std::optional<std::pair<qsizetype, qsizetype>>> groups; // capture groups 1…n, absent when unset
    };

    // None when the pattern does not compile.
    static std::optional<IcuRegex> compile(const QString& pattern, bool caseInsensitive = false);

    // Every non-overlapping match, from the start of the text.
    QList<Match> matches(const QString& text) const;
    std::optional<Match> firstMatch(const QString& text) const;
    // Every match replaced; "$1" in the replacement stands for capture group 1.
    QString replaceAll(const QString& text, const QString& replacement) const;

private:
    explicit IcuRegex(URegularExpression* regex);
    std::shared_ptr<URegularExpression> m_regex;
};

} // namespace orvix
