#pragma once

#include <QHash>
#include <QString>
#include <QTranslator>

namespace orvix {

// Qt writes the key sequences of menus with its own words ("Meta+Shift+V", "PgUp"); this gives them the
// names the shortcut texts use everywhere else ("Super+Shift+V", "Page Up"), from the same table. It
// changes only the words of Qt's shortcut texts, installed on the application for as long as it lives.
class KeyNameTranslator : public QTranslator {
    Q_OBJECT
public:
    explicit KeyNameTranslator(QObject* parent = nullptr);
    ~KeyNameTranslator() override;

    QString translate(
        const char* context, const char* sourceText, const char* disambiguation = nullptr, int n = -1) const override;
    bool isEmpty() const override { return false; }

private:
    QHash<QString, QString> m_names;
    bool m_installed = false;
};

} // namespace orvix
