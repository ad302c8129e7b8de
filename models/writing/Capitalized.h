#pragma once

#include <QString>
#include <QStringView>

namespace orvix {

// Each word (separated by spaces, tabs or line ends) with its first character
// upper-cased and every other character lower-cased, independent of locale:
// "deepseek" -> "Deepseek", "myApp" -> "Myapp".
QString capitalizedWords(QStringView text);

} // namespace orvix
