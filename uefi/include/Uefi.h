// Everything a UEFI driver of this tree sees of the platform's core
// definitions. Protocols beyond the core live in Protocol/ and Guid/.
#pragma once

#include <Uefi/UefiBaseType.h>
#include <Uefi/UefiSpec.h>
#include <Protocol/DevicePath.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/SimpleTextIn.h>
#include <Protocol/SimpleTextOut.h>
#include <Guid/EventGroup.h>
#include <Guid/GlobalVariable.h>
