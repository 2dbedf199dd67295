// Placeholder: freestanding runtime of the images.
#include <Uefi.h>
