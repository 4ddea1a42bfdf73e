/*
 * Resets the app library's hooks and chat state for tests by passing empty callbacks and zero
 * download limits, then hands the surface on to the match reset.
 */
#include "AppReset.h"

#include "BoardInput.h"
#include "Chat.h"
#include "ChatDelivery.h"
#include "MatchReset.h"
#include "MenuCommands.h"
#include "Startup.h"
#include "Tray.h"
#include "Updater.h"

namespace hvtest {

void ResetAppProgramState(hv::MainSurface* surface)
{
    hv::Tray::SetAvailabilityCheck({});
    hv::MenuCommands::SetSaveFileChooser({});
    hv::SetSquareTooltipUpdater({});
    hv::SetUpdaterDownloadLimits(0, 0);
    hv::SetProgramEnd({});
    hv::ResetRelayContactAdds();
    hv::ResetChatDelivery();
    ResetMatchProgramState(surface);
}

} // namespace hvtest
