// Compiled only by the test efi-build-refuses-hosted-headers, which passes
// when this include is NOT found: image code has no C++ library to lean on.
#include <vector>
