// Placeholder: implemented with the library layer.
#include <Library/BaseMemoryLib.h>
