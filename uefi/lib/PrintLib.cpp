// Placeholder: implemented with the library layer.
#include <Library/PrintLib.h>
