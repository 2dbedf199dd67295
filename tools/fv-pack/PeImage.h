// The check fv-pack makes before it puts an image into a PE32 section: the
// DXE core loads only PE32+ images for x86-64, and starts a DRIVER file as a
// boot-service driver and an APPLICATION file as an application.
#pragma once

#include <cstdint>
#include <string>

namespace fvpack {

constexpr uint16_t SubsystemApplication = 10;
constexpr uint16_t SubsystemBootServiceDriver = 11;

// Throws hii::ToolError naming the first problem of an image's bytes: not a
// PE image (no MZ header, no PE signature, headers cut short), another
// machine than x86-64, not PE32+, another subsystem than Subsystem.
void CheckPeImage(const std::string &Data, uint16_t Subsystem);

} // namespace fvpack
