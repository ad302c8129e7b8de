/*
 * Holds one toast and a flag for whether it shows, and signals a change of either. Both ways to
 * show a toast end in the overload that takes the enum, which stores the content and then raises
 * the flag. The type's name and symbol are worked out from the stored type at each read, so the
 * configuration's signal covers them too.
 */
#include "notifications/ToastManager.h"

namespace orvix {

void ToastManager::setShowToast(bool show)
{
    if (m_showToast == show)
        return;
    m_showToast = show;
    emit showToastChanged();
}

void ToastManager::setCurrentToastConfiguration(const ToastConfiguration& configuration)
{
    m_configuration = configuration;
    emit currentToastConfigurationChanged();
}

void ToastManager::show(ToastType type, const QString& message, double duration)
{
    // The content goes in first, so a handler of showToastChanged already reads the new toast. If
    // the flag is still true from an earlier toast, only the configuration signal goes out.
    setCurrentToastConfiguration({type, message, duration});
    setShowToast(true);
}

void ToastManager::show(const QString& type, const QString& message, double duration)
{
    const ToastType kind = type == QLatin1String("success") ? ToastType::success
        : type == QLatin1String("error")                    ? ToastType::error
                                                            : ToastType::info;
    show(kind, message, duration);
}

QString ToastManager::typeName() const
{
    switch (m_configuration.type) {
    case ToastType::success:
        return QStringLiteral("success");
    case ToastType::error:
        return QStringLiteral("error");
    case ToastType::info:
        return QStringLiteral("info");
    }
    return QStringLiteral("info");
}

QString ToastManager::symbol() const
{
    switch (m_configuration.type) {
    case ToastType::success:
        return QStringLiteral("checkmark.circle.fill");
    case ToastType::error:
        return QStringLiteral("xmark.circle.fill");
    case ToastType::info:
        return QStringLiteral("info.circle.fill");
    }
    return QStringLiteral("info.circle.fill");
}

} // namespace orvix
