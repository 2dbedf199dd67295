// Placeholder: implemented with the library layer.
#include <Library/DevicePathLib.h>
