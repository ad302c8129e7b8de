#pragma once

#include <QString>
#include <QStringList>

namespace orvix::test {

// Word-level edit distance between a reference and a recognised text, compared as lower-case words with
// punctuation dropped. Recognition tests bound it instead of expecting exact text.
struct WordErrors {
    int edits = 0;
    int referenceWords = 0;
    double rate() const { return referenceWords == 0 ? (edits == 0 ? 0.0 : 1.0) : double(edits) / referenceWords; }
};

QStringList normalizedWords(const QString& text);
WordErrors wordErrors(const QString& reference, const QString& hypothesis);

} // namespace orvix::test
