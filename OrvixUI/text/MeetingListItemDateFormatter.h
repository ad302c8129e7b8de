#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace orvix {

// The short date line of a meeting list row: "Mar 4, 2:05 PM – 2:50 PM" for a meeting within one day, two full
// date-and-time stamps for one that runs past midnight. The patterns come from the locale's own skeletons, with
// "j" for the hour so that a 24-hour locale gets 24-hour times.
class MeetingListItemDateFormatter {
public:
    // The formatter of the locale and time zone in force at the first call, kept for the whole run.
    static const MeetingListItemDateFormatter& shared();
    static QString string(const QDateTime& start, std::optional<double> duration)
    {
        return shared().text(start, duration);
    }
    static QString string(const QDateTime& start, const QDateTime& end) { return shared().text(start, end); }

    // An ICU locale name ("en_US", "de_DE") and an IANA zone ("Europe/Berlin").
    MeetingListItemDateFormatter(const QByteArray& localeName, const QByteArray& zoneId);
    ~MeetingListItemDateFormatter();
    MeetingListItemDateFormatter(const MeetingListItemDateFormatter&) = delete;
    MeetingListItemDateFormatter& operator=(const MeetingListItemDateFormatter&) = delete;

    // A duration that is absent, 0 or negative gives the start's date and time alone.
    QString text(const QDateTime& start, std::optional<double> duration) const;
    // An end before the start is written all the same.
    QString text(const QDateTime& start, const QDateTime& end) const;

private:
    struct Formats;
    std::unique_ptr<Formats> m_formats;
    QTimeZone m_zone;
};

// The meeting list's date line for QML: `MeetingListDates.text(start, duration)`, the duration in seconds or
// undefined.
class MeetingListDates : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE QString text(const QDateTime& start, const QVariant& duration) const
    {
        return MeetingListItemDateFormatter::string(start,
            duration.isValid() && !duration.isNull() ? std::optional<double>(duration.toDouble()) : std::nullopt);
    }
    Q_INVOKABLE QString range(const QDateTime& start, const QDateTime& end) const
    {
        return MeetingListItemDateFormatter::string(start, end);
    }
};

} // namespace orvix
