#pragma once

#include "dictation/DelayScheduler.h"
#include "files/ModeCompletionCommandService.h"
#include "files/TranscriptionFileManager.h"
#include "shell/Platform.h"
#include "store/BackgroundModelContext.h"

#include <functional>

namespace orvix {

// The files' assembly: the store's background context (whole-library runs), the transcript files and the
// modes' completion commands, made from the platform in this order and gone in the reverse order.
struct FileServices {
    // How a failed completion command reaches the user: an error panel.
    using ErrorPanel = std::function<void(const QString& title, const QString& message)>;

    FileServices(const Platform& platform, ErrorPanel showError);
    FileServices(const FileServices&) = delete;
    FileServices& operator=(const FileServices&) = delete;

    TimerDelayScheduler scheduler;
    store::BackgroundModelContext background;
    TranscriptionFileManager transcriptFiles;
    ModeCompletionCommandService completionCommands;
};

} // namespace orvix
