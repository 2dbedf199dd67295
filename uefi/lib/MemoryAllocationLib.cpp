// Placeholder: implemented with the library layer.
#include <Library/MemoryAllocationLib.h>
