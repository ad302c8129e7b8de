/*
 * Asks the desktop portal for two settings without blocking and keeps the cached values current
 * from its change signal. The constructor subscribes and then sends both reads; read answers and
 * signals meet in apply, which unwraps the value, stores it and emits changed only when it differs
 * from the cached one. A flag per setting, raised by a signal, makes a first read that is answered
 * later drop its value. Until an answer or a signal has been handled, the getters give the
 * defaults.
 */
#include "PortalDesktopAppearance.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace orvix {

namespace {

const QString appearancePortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString appearancePortalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

Q_LOGGING_CATEGORY(appearanceLog, "com.brentavox.orvix.DesktopAppearance")

// The value inside any number of variant wrappings: Read answers a variant holding the value's variant.
QVariant unwrappedSetting(QVariant value)
{
    // Each pass peels one layer, so a variant in a variant around a number takes two passes and
    // leaves on the third. The bound ends the loop on deeper nesting; a value still wrapped then
    // fails the conversions in apply.
    for (int depth = 0; depth < 4; ++depth) {
        if (value.canConvert<QDBusVariant>() && value.metaType() == QMetaType::fromType<QDBusVariant>())
            value = value.value<QDBusVariant>().variant();
        else if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            // The type is looked at before extracting, so an argument that holds something other
            // than a variant is returned as it came.
            if (argument.currentType() != QDBusArgument::VariantType)
                break;
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else
            break;
    }
    return value;
}

} // namespace

PortalDesktopAppearance::PortalDesktopAppearance(QDBusConnection bus, QString service, QObject* parent)
    : DesktopAppearance(parent)
    , m_bus(std::move(bus))
    , m_service(std::move(service))
{
    // Without a bus no read is counted, so hasRead is true at once.
    if (!m_bus.isConnected())
        return;
    // Listening first: a change between the read and its answer is not missed.
    m_bus.connect(m_service, appearancePortalPath, appearancePortalSettings, QStringLiteral("SettingChanged"), this,
        SLOT(settingChanged(QDBusMessage)));
    read(appearanceNamespace, colorSchemeKey);
    read(interfaceNamespace, animationsKey);
}

PortalDesktopAppearance::~PortalDesktopAppearance()
{
    if (m_bus.isConnected())
        m_bus.disconnect(m_service, appearancePortalPath, appearancePortalSettings, QStringLiteral("SettingChanged"),
            this, SLOT(settingChanged(QDBusMessage)));
}

void PortalDesktopAppearance::read(const QString& settingsNamespace, const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        m_service, appearancePortalPath, appearancePortalSettings, QStringLiteral("Read"));
    call << settingsNamespace << key;
    // Counted before the call goes out and taken back in the handler on success and error alike,
    // so hasRead turns true even where no portal runs.
    ++m_pendingReads;
    // As a child of this object the watcher dies with it, so a late answer cannot reach a
    // destroyed appearance.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, int(readTimeout.count())), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, settingsNamespace, key](QDBusPendingCallWatcher* answered) {
            answered->deleteLater();
            --m_pendingReads;
            const QDBusPendingReply<QDBusVariant> reply = *answered;
            if (!reply.isValid()) {
                // No portal, or a desktop without this setting: the default stands.
                qCInfo(appearanceLog).noquote() << "The desktop portal has no"
                                                << settingsNamespace + QLatin1Char(' ') + key << reply.error().name();
                return;
            }
            // Any key but the colour scheme counts as the animations key, which holds for the two
            // reads the constructor sends.
            const bool signalled = key == colorSchemeKey ? m_preferenceSignalled : m_animationsSignalled;
            if (!signalled)
                apply(settingsNamespace, key, reply.value().variant());
        });
}

void PortalDesktopAppearance::settingChanged(const QDBusMessage& message)
{
    const QList<QVariant> arguments = message.arguments();
    // A shorter message is dropped before it can raise a flag or be indexed out of range.
    if (arguments.size() < 3)
        return;
    const QString settingsNamespace = arguments.at(0).toString();
    const QString key = arguments.at(1).toString();
    const QVariant value = arguments.at(2);
    if (settingsNamespace == appearanceNamespace && key == colorSchemeKey)
        m_preferenceSignalled = true;
    else if (settingsNamespace == interfaceNamespace && key == animationsKey)
        m_animationsSignalled = true;
    apply(settingsNamespace, key, value);
}

void PortalDesktopAppearance::apply(const QString& settingsNamespace, const QString& key, const QVariant& given)
{
    const QVariant value = unwrappedSetting(given);
    if (settingsNamespace == appearanceNamespace && key == colorSchemeKey) {
        // The cast relies on ColorPreference numbering its values 0 to 2 as the portal does: 2 is
        // cast, while 3 or a value that does not convert gives noPreference.
        bool isNumber = false;
        const uint number = value.toUInt(&isNumber);
        // An unknown value (a later portal's) means no preference we know of.
        const ColorPreference preference
            = !isNumber || number > 2 ? ColorPreference::noPreference : ColorPreference(number);
        if (preference == m_preference)
            return;
        m_preference = preference;
        emit changed();
    } else if (settingsNamespace == interfaceNamespace && key == animationsKey) {
        // toBool would also turn a number or a text into an answer, so any other type leaves the
        // cached setting alone.
        if (value.metaType() != QMetaType::fromType<bool>())
            return;
        const bool enabled = value.toBool();
        if (enabled == m_animations)
            return;
        m_animations = enabled;
        emit changed();
    }
}

} // namespace orvix
