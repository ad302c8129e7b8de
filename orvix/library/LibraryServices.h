#pragma once

#include "library/ErrorChannel.h"
#include "library/RecordSaver.h"
#include "logging/TelegramFeedbackService.h"
#include "settings/SettingsWindowModel.h"
#include "shell/Platform.h"

#include <QNetworkAccessManager>

namespace orvix {

struct ShellServices;

// The screens' assembly, the sixth: what the library's screens share, made from the platform and the shell's
// assembly in this order and gone in the reverse order. Screens report failures on `errors` and save the
// store's records through `saver`; the feedback page sends through `feedback`. Each screen's view model joins as
// one member below them, and reaches QML through one property of the `App` singleton.
struct LibraryServices {
    struct Configuration {
        // The bot and channel feedback goes to; the launch takes them from its environment, never from the build.
        TelegramFeedbackService::Configuration feedback{};
    };

    LibraryServices(const Platform& platform, ShellServices& shell, const Configuration& configuration);
    LibraryServices(const LibraryServices&) = delete;
    LibraryServices& operator=(const LibraryServices&) = delete;

    // A panel notification for now.
    ErrorChannel errors;
    RecordSaver saver;
    QNetworkAccessManager feedbackSession;
    TelegramFeedbackService feedback;

    // The settings screen's view models (App.settings).
    SettingsWindowModel settings;
};

} // namespace orvix
