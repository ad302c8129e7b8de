/*
 * Wires the file services from one platform object. Members are built in their declared order, so
 * the scheduler and the background context exist before the transcript files take them.
 */
#include "files/FileServices.h"

#include "store/ModelContainer.h"

namespace orvix {

FileServices::FileServices(const Platform& platform, ErrorPanel showError)
    : background(platform.modelContainer)
    , transcriptFiles({.settings = platform.settings,
          .container = platform.modelContainer,
          .background = background,
          .folderAccess = platform.storageFolderAccess,
          .scheduler = scheduler,
          .chooseFolder = platform.chooseFolder,
          .defaultFolder = platform.transcriptsFolder})
    , completionCommands(std::move(showError))
{
}

} // namespace orvix
