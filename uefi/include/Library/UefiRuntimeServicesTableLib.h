#pragma once
#include <Library/UefiBootServicesTableLib.h>
