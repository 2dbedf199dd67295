// Placeholder: implemented with the library layer.
#include <Library/UefiLib.h>
