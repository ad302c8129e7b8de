#pragma once

#include <QObject>

namespace orvix {

// A filter of the application's events that sees each key before a window hands it to its items. It installs
// itself on the application while it lives (none where there is no application yet).
class ApplicationKeyFilter : public QObject {
    Q_OBJECT
public:
    explicit ApplicationKeyFilter(QObject* parent = nullptr);
    ~ApplicationKeyFilter() override;

    // Whether `object` is an instance of the class of that name or of a class derived from it. Qt Quick's
    // controls' classes are private, so they are known by name.
    static bool inheritsClassNamed(const QObject* object, const char* className);
};

} // namespace orvix
