// Placeholder: implemented with the library layer.
#include <Library/BaseLib.h>
