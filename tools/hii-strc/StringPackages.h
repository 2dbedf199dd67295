// String packages in the UEFI format, built from string sources.
#pragma once

#include <hii/Output.h>
#include <hii/StringSource.h>

#include <cstdint>
#include <vector>

namespace hii {

// One language's string package: the header (HdrSize = StringInfoOffset =
// 46 + tag length + 1, no language window, the language name = string 1),
// then a UCS-2 block for every present ID from 1 up (each wide character
// after the pad of hii/Unicode.h), a SKIP2 block for each
// run of missing IDs (runs above 65535 take several), and the end block.
// The records are what the generated source shows a line each.
std::vector<ByteRecord> StringPackageRecords(const StringSource &Source);

// The package array of several languages: UINT32 total length (counting
// itself), then the packages in the given order.
std::vector<ByteRecord> StringPackageArray(const std::vector<StringSource> &Sources);

} // namespace hii
