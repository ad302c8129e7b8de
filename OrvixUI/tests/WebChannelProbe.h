#pragma once

#include <QObject>
#include <QString>

namespace orvix::test {

// The C++ side of the smoke page's channel: the page reads `greeting` and reports what it made of it.
class WebChannelProbe : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString greeting READ greeting CONSTANT)
public:
    QString greeting() const { return QStringLiteral("hello from C++"); }
    Q_INVOKABLE void report(const QString& value) { reports << value; }

    QStringList reports;
};

} // namespace orvix::test
