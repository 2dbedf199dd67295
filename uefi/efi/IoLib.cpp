// Placeholder: port I/O, CPUID and MSR instructions.
#include <Library/IoLib.h>
