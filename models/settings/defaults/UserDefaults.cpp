/*
 * Serves typed settings from a cached map that is compared with the backing store at each read and
 * transaction. The typed getters convert what object() finds, which is the stored value or else
 * the registered default. Writes edit a working copy between beginWrite() and endWrite(), and the
 * copy replaces the cache only when the body returns normally. m_mutex guards both maps; change
 * signals go out after it is released, so receivers can use the store again.
 */
#include "settings/defaults/UserDefaults.h"

#include "dictation/DictationConstants.h"
#include "settings/defaults/FileUserDefaults.h"
#include "settings/defaults/PropertyList.h"

#include <QDebug>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>

namespace orvix {

namespace {

// Numbers kept as text by older writers still read as numbers.
std::optional<double> numberFromText(const QString& text)
{
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    return ok ? std::optional(d) : std::nullopt;
}

} // namespace

std::optional<QString> DefaultsAccess::string(QAnyStringView key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        // The shortest text that reads back as the same double: 0.1 gives "0.1", not a long run of
        // digits.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    default:
        return std::nullopt;
    }
}

qint64 DefaultsAccess::integer(QAnyStringView key) const
{
    const double d = real(key);
    // Converting a double outside the qint64 range is undefined, so such values, infinities and
    // NaN become 0 before any cast.
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return 0;
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::LongLong)
        return v.toLongLong(); // exact beyond 2^53
    // Drops the fraction towards zero: the text "12.7" gives 12, and -2.9 gives -2.
    return qint64(d);
}

double DefaultsAccess::real(QAnyStringView key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::QString:
        // Text that is no number gives 0.0, just as an absent key does; a caller that has to tell
        // them apart needs object().
        return numberFromText(v.toString()).value_or(0.0);
    default:
        return 0.0;
    }
}

bool DefaultsAccess::boolean(QAnyStringView key) const
{
    const QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = v.toString().trimmed().toLower();
        // Text is matched against these words, not read as a number: " YES " is true, but "2" is
        // false although the number 2 is true.
        return text == u"true" || text == u"yes" || text == u"1";
    }
    default:
        return false;
    }
}

std::optional<QDateTime> DefaultsAccess::date(QAnyStringView key) const
{
    const QVariant v = object(key);
    // No conversion from text or numbers: any other kind counts as absent.
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime();
    return std::nullopt;
}

std::optional<QByteArray> DefaultsAccess::data(QAnyStringView key) const
{
    const QVariant v = object(key);
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return std::nullopt;
}

// ---------------------------------------------------------------------------

// The access a transaction's body gets: reads and writes on the working copy.
class UserDefaults::Editor : public DefaultsAccess {
public:
    // Keeps references to both maps, so it must not outlive the transaction. The body has to read
    // through this object, since the UserDefaults methods do not see the working copy.
    Editor(QVariantMap& values, const QVariantMap& registered) : m_values(values), m_registered(registered) { }

    QVariant object(QAnyStringView key) const override
    {
        const QString k = key.toString();
        auto it = m_values.constFind(k);
        if (it != m_values.constEnd())
            return *it;
        return m_registered.value(k);
    }

    void setObject(const QString& key, const QVariant& value) override
    {
        // An invalid value means removal, after which the key reads as its registered default. The
        // key counts as written even if it was absent, because endWrite() may hold an unreadable
        // entry under it.
        if (!value.isValid()) {
            written.append(key);
            if (m_values.remove(key) > 0)
                changed.append(key);
            return;
        }
        const QVariant v = plist::normalized(value);
        // A refused value leaves the old one in place and the key out of both lists.
        if (!v.isValid()) {
            qWarning() << "UserDefaults: not a property-list value for" << key << value.metaType().name();
            return;
        }
        written.append(key);
        auto it = m_values.find(key);
        // The kinds are compared as well because QVariant treats integer 1 and real 1.0 as equal;
        // without that check, a change of kind would not be saved.
        if (it != m_values.end() && it->typeId() == v.typeId() && *it == v)
            return;
        m_values.insert(key, v);
        changed.append(key);
    }

    // Decides whether the values are saved and which signals follow. A key set to 1 and then to 2
    // is listed twice.
    QStringList changed;
    // Also includes keys that were set to the value they already had.
    QStringList written;

private:
    QVariantMap& m_values;
    const QVariantMap& m_registered;
};

UserDefaults::UserDefaults(QObject* parent) : QObject(parent) { }

UserDefaults::~UserDefaults() = default;

// The caller must hold m_mutex and pass the returned keys to notify() after releasing it. An empty
// optional from reloadIfChanged() means the cache still stands, whereas an empty map means that
// all stored values are gone.
QStringList UserDefaults::syncLocked() const
{
    std::optional<QVariantMap> fresh = const_cast<UserDefaults*>(this)->reloadIfChanged();
    if (!fresh)
        return {};
    QStringList changed;
    // Two passes are needed: this one finds new and altered keys, the next finds removed ones.
    // Going from {a: 1, b: 2} to {a: 1, c: 3} yields c, then b.
    for (auto it = fresh->begin(); it != fresh->end(); ++it) {
        auto old = m_values.constFind(it.key());
        if (old == m_values.constEnd() || old->typeId() != it->typeId() || *old != *it)
            changed.append(it.key());
    }
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        if (!fresh->contains(it.key()))
            changed.append(it.key());
    }
    m_values = std::move(*fresh);
    return changed;
}

// Call without m_mutex held: directly connected slots run inside the emit and may read or write
// settings.
void UserDefaults::notify(const QStringList& keys)
{
    for (const QString& key : keys)
        emit valueChanged(key);
}

QVariant UserDefaults::object(QAnyStringView key) const
{
    QStringList changed;
    QVariant result;
    {
        QMutexLocker lock(&m_mutex);
        changed = syncLocked();
        const QString k = key.toString();
        auto it = m_values.constFind(k);
        result = it != m_values.constEnd() ? *it : m_registered.value(k);
    }
    // A plain read can therefore emit signals. The result was taken under the lock, so a write
    // made by a receiver does not alter it.
    const_cast<UserDefaults*>(this)->notify(changed);
    return result;
}

QVariant UserDefaults::persistentObject(QAnyStringView key) const
{
    QStringList changed;
    QVariant result;
    {
        QMutexLocker lock(&m_mutex);
        changed = syncLocked();
        // Registered defaults are left out, so an invalid result means that nothing is stored
        // under the key.
        result = m_values.value(key.toString());
    }
    const_cast<UserDefaults*>(this)->notify(changed);
    return result;
}

QVariantMap UserDefaults::persistentDictionary() const
{
    QStringList changed;
    QVariantMap result;
    {
        QMutexLocker lock(&m_mutex);
        changed = syncLocked();
        result = m_values;
    }
    const_cast<UserDefaults*>(this)->notify(changed);
    return result;
}

void UserDefaults::setObject(const QString& key, const QVariant& value)
{
    transaction([&](DefaultsAccess& access) { access.setObject(key, value); });
}

void UserDefaults::transaction(const std::function<void(DefaultsAccess&)>& body)
{
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        // Has to come before syncLocked(): the body then starts from what other processes last
        // wrote, with their writes held off while the store's lock is held. In the reverse order,
        // a write in between would be overwritten.
        beginWrite();
        changed = syncLocked();
        // The edits go to a copy, so a body that throws leaves m_values untouched.
        QVariantMap working = m_values;
        Editor editor(working, m_registered);
        try {
            body(editor);
        } catch (...) {
            // endWrite() must run on this path too, since it releases what beginWrite() took; no
            // keys and false make it save nothing.
            endWrite(m_values, {}, false);
            throw;
        }
        const bool didChange = !editor.changed.isEmpty();
        if (didChange)
            m_values = std::move(working);
        // Called even when no value changed, both to release the lock and because a written key
        // can still displace an unreadable entry.
        endWrite(m_values, editor.written, didChange);
        for (const QString& key : editor.changed) {
            // A key changed both by another process and by the body is signalled once.
            if (!changed.contains(key))
                changed.append(key);
        }
    }
    notify(changed);
}

// Defaults live in memory only: they are not saved and emit no signal. A later registration
// replaces an earlier one for the same key, and values of no valid kind are skipped.
void UserDefaults::registerDefaults(const QVariantMap& defaults)
{
    QMutexLocker lock(&m_mutex);
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        const QVariant v = plist::normalized(it.value());
        if (v.isValid())
            m_registered.insert(it.key(), v);
    }
}

// Lets changes made elsewhere be signalled without waiting for a read; FileUserDefaults calls it
// when its folder changes.
void UserDefaults::refreshFromBackingStore()
{
    QStringList changed;
    {
        QMutexLocker lock(&m_mutex);
        changed = syncLocked();
    }
    notify(changed);
}

// ---------------------------------------------------------------------------

QString UserDefaults::defaultConfigDirectory()
{
    // The generic location carries no application name, so the folder is appended here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/orvix");
}

QString UserDefaults::standardSuiteName()
{
    return QStringLiteral("com.brentavox.orvix");
}

std::unique_ptr<UserDefaults> UserDefaults::openShared(
    const QString& configDirectory, const std::function<void(const QString&)>& warn)
{
    const QString suite = QString(APP_GROUP_IDENTIFER);
    const QString suitePath = QDir(configDirectory).filePath(suite + QStringLiteral(".json"));
    // This check also creates the folder if it is absent. The warn callback must be set, as
    // calling an empty std::function throws.
    if (FileUserDefaults::canOpen(suitePath))
        return std::make_unique<FileUserDefaults>(suitePath);
    warn(QStringLiteral("⚠️ Warning: Could not access app group '") + suite
        + QStringLiteral("', falling back to standard UserDefaults. This is expected in Xcode Previews."));
    // The fallback is a different file in the same folder, so settings stored in one are not seen
    // through the other.
    return openStandard(configDirectory);
}

std::unique_ptr<UserDefaults> UserDefaults::openStandard(const QString& configDirectory)
{
    return std::make_unique<FileUserDefaults>(
        QDir(configDirectory).filePath(standardSuiteName() + QStringLiteral(".json")));
}

} // namespace orvix
