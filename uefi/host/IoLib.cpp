// Placeholder: routed to the emulated machine.
#include <Library/IoLib.h>
