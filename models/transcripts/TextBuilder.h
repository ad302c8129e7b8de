#pragma once

#include "transcripts/DiarizationResult.h"

#include <QList>
#include <QString>

namespace orvix {

// Joins recognised words into readable text: one space between words, none
// before closing punctuation or after opening brackets. No speaker labels.
namespace TextBuilder {

// Each word's token is its punctuated form when `preservePunctuation` is set
// and it has one, else its text; tokens are never trimmed or changed.
QString buildText(const QList<UnifiedWord>& from, bool preservePunctuation);

// Whether a space goes between `previous` and `next`. A lone straight quote
// is taken as hugging both neighbours; a token that merely ends with a quote
// after sentence punctuation ("done.\"") is followed by a space like any word.
bool needsSpace(QStringView previous, QStringView next);

} // namespace TextBuilder

} // namespace orvix
