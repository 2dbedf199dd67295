// The system information builder as the driver has it until its own part
// serves it: it only closes its event, so that it runs at most once.
#include "entry/SetupPagePrivate.h"

namespace SetupPages {

VOID EFIAPI BuildSystemInformation(EFI_EVENT Event, VOID *Context) {
  gModule.BootServices->CloseEvent(Event);
}

} // namespace SetupPages
