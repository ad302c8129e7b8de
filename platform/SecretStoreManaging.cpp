/*
 * Maps the device id and the user id to fixed accounts of one service and picks the item kind for
 * each, leaving the storage itself to the virtual operations.
 */
#include "SecretStoreManaging.h"

namespace orvix {

namespace {
const QLatin1StringView deviceIdAccount{"device-id"};
const QLatin1StringView userIdAccount{"user-id"};
} // namespace

bool SecretStoreManaging::storeDeviceId(const QString& deviceId)
{
    return store(deviceId, deviceIdAccount, QString(userProfileService), false);
}

std::optional<QString> SecretStoreManaging::retrieveDeviceId()
{
    return retrieve(deviceIdAccount, QString(userProfileService), false);
}

bool SecretStoreManaging::storeUserId(const QString& userId)
{
    // A device-only copy is left alone here; retrieveUserId() reads the synchronizable item first.
    return store(userId, userIdAccount, QString(userProfileService), true);
}

std::optional<QString> SecretStoreManaging::retrieveUserId()
{
    if (std::optional<QString> synchronized = retrieve(userIdAccount, QString(userProfileService), true))
        return synchronized;
    std::optional<QString> deviceOnly = retrieve(userIdAccount, QString(userProfileService), false);
    // The write comes before the delete: if it fails, the device-only item stays and a later call
    // tries again.
    if (deviceOnly && store(*deviceOnly, userIdAccount, QString(userProfileService), true))
        delete_(userIdAccount, QString(userProfileService), false);
    return deviceOnly;
}

} // namespace orvix
