// The form compiler proper: expanded statements to one IFR form package.
// The language is described in tools/README.md.
#pragma once

#include "Source.h"

#include <hii/Output.h>
#include <hii/StringSource.h>

#include <Uefi/UefiBaseType.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hii::forms {

struct CompiledForms {
  // The package array: UINT32 total length, then the form package, one
  // record per opcode.
  std::vector<ByteRecord> Records;
  EFI_GUID FormsetGuid{};
  // Forms, questions and varstores the source names, for the generated header.
  struct Name {
    const char *Kind; // "Form", "Question", "VarStore"
    std::string Text;
    uint16_t Id;
    // A question bound to a varstore: the bytes it covers there.
    bool Stored = false;
    uint16_t Offset = 0, Width = 0;
    // A varstore: its size and its variable's namespace.
    uint16_t Size = 0;
    EFI_GUID Guid{};
  };
  std::vector<Name> Names;
};

// Path names the source in errors. Throws SourceError at the first fault.
CompiledForms CompileForms(const std::string &Path, const std::vector<SourceLine> &Expanded,
                           const StringNames &Strings);

} // namespace hii::forms
