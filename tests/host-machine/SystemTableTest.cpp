// The tables, configuration tables, ExitBootServices, the memory map, the
// console and the small services.
#include "MachineTest.h"

#include <cstring>

namespace {

// The same GUID serves as configuration table key and as event group, which is how installing a
// table can reach the Counter.
constexpr EFI_GUID TableGuid = {0x7AB1E000, 0x0001, 0x0002, {3, 4, 5, 6, 7, 8, 9, 10}};

struct Counter {
  unsigned Calls = 0;
};

// Context must point to a Counter that outlives the event's last signal; the tests here pass a
// local of the test body.
VOID EFIAPI Count(EFI_EVENT Event, VOID *Context) {
  static_cast<Counter *>(Context)->Calls++;
}

class SystemTableTest : public MachineTest {};

// Header has to be the first member of a complete table, because the checksum covers Size bytes
// from its address, well past the header itself. HeaderSize is compared before anything is copied,
// so a mismatch ends the check early.
bool HeaderIsValid(const EFI_TABLE_HEADER &Header, UINT64 Signature, size_t Size) {
  if (Header.Signature != Signature || Header.Revision != EFI_SPECIFICATION_REVISION ||
      Header.HeaderSize != Size) {
    return false;
  }
  std::vector<uint8_t> Copy(Size);
  std::memcpy(Copy.data(), &Header, Size);
  UINT32 Zero = 0;
  // The checksum is defined with its own field taken as zero. Clearing it in the copy leaves the
  // live table untouched.
  std::memcpy(Copy.data() + offsetof(EFI_TABLE_HEADER, CRC32), &Zero, sizeof Zero);
  return Header.CRC32 == host::Crc32(Copy.data(), Copy.size());
}

TEST_F(SystemTableTest, TablesAreCompleteAndCarryValidHeaders) {
  EXPECT_TRUE(HeaderIsValid(ST->Hdr, EFI_SYSTEM_TABLE_SIGNATURE, sizeof(EFI_SYSTEM_TABLE)));
  EXPECT_TRUE(HeaderIsValid(BS->Hdr, EFI_BOOT_SERVICES_SIGNATURE, sizeof(EFI_BOOT_SERVICES)));
  EXPECT_TRUE(HeaderIsValid(RT->Hdr, EFI_RUNTIME_SERVICES_SIGNATURE, sizeof(EFI_RUNTIME_SERVICES)));
  EXPECT_EQ(BS, ST->BootServices);
  EXPECT_EQ(RT, ST->RuntimeServices);
  EXPECT_EQ(gBS, BS) << "the fixture initialised the library";
  EXPECT_NE(nullptr, ST->ConIn);
  EXPECT_NE(nullptr, ST->ConOut);
  EXPECT_NE(nullptr, ST->StdErr);
  EXPECT_EQ(ST->ConOut, Machine().Protocols().Interface(ST->ConsoleOutHandle, gEfiSimpleTextOutProtocolGuid));

  // Views a table as a list of pointer-sized slots, so a service left null is found without naming
  // every member. memcpy avoids reading the structure through an unrelated pointer type.
  auto Slots = [](const void *Table, size_t Size) {
    std::vector<const void *> List(Size / sizeof(void *));
    std::memcpy(List.data(), Table, Size);
    return List;
  };
  std::vector<const void *> BootSlots = Slots(BS, sizeof *BS);
  // The header is 24 bytes, so with 8-byte pointers the services start at slot 3. The one slot
  // exempt from the null check is Reserved.
  for (size_t Slot = sizeof(EFI_TABLE_HEADER) / 8; Slot < BootSlots.size(); Slot++) {
    if (Slot * 8 != offsetof(EFI_BOOT_SERVICES, Reserved)) {
      EXPECT_NE(nullptr, BootSlots[Slot]) << "boot service at offset " << Slot * 8;
    }
  }
  std::vector<const void *> RuntimeSlots = Slots(RT, sizeof *RT);
  for (size_t Slot = sizeof(EFI_TABLE_HEADER) / 8; Slot < RuntimeSlots.size(); Slot++) {
    EXPECT_NE(nullptr, RuntimeSlots[Slot]) << "runtime service at offset " << Slot * 8;
  }
  BOOLEAN Enabled = 0, Pending = 0;
  EFI_TIME Time{};
  // A filled slot doesn't mean a working service: these two can be called but answer
  // EFI_UNSUPPORTED.
  EXPECT_STATUS(EFI_UNSUPPORTED, RT->GetWakeupTime(&Enabled, &Pending, &Time));
  EXPECT_STATUS(EFI_UNSUPPORTED, RT->UpdateCapsule(nullptr, 0, 0));
}

TEST_F(SystemTableTest, ConfigurationTablesAreAddedReplacedAndDeleted) {
  Counter Notified;
  EFI_EVENT Event = nullptr;
  // The event joins the group before the first install, so it can count all the changes that
  // follow.
  ASSERT_STATUS(EFI_SUCCESS,
                BS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, Count, &Notified, &TableGuid, &Event));
  UINT32 First = 1, Second = 2;
  // The system table may already hold entries, so counts are relative to this value, and it is
  // also the index at which the new entry is expected.
  UINTN Before = ST->NumberOfTableEntries;

  ASSERT_STATUS(EFI_SUCCESS, BS->InstallConfigurationTable(&TableGuid, &First));
  ASSERT_EQ(Before + 1, ST->NumberOfTableEntries);
  EXPECT_EQ(TableGuid, ST->ConfigurationTable[Before].VendorGuid);
  EXPECT_EQ(&First, ST->ConfigurationTable[Before].VendorTable);
  ASSERT_STATUS(EFI_SUCCESS, BS->InstallConfigurationTable(&TableGuid, &Second));
  EXPECT_EQ(Before + 1, ST->NumberOfTableEntries) << "replaced, not added";
  EXPECT_EQ(&Second, Machine().ConfigurationTable(TableGuid));
  // NumberOfTableEntries is part of the checksummed system table, so the header CRC has to be
  // renewed after an install changes it.
  EXPECT_TRUE(HeaderIsValid(ST->Hdr, EFI_SYSTEM_TABLE_SIGNATURE, sizeof(EFI_SYSTEM_TABLE)));
  // A null table pointer means delete. Repeating it finds no entry and gives EFI_NOT_FOUND.
  ASSERT_STATUS(EFI_SUCCESS, BS->InstallConfigurationTable(&TableGuid, nullptr));
  EXPECT_EQ(Before, ST->NumberOfTableEntries);
  EXPECT_EQ(nullptr, Machine().ConfigurationTable(TableGuid));
  EXPECT_STATUS(EFI_NOT_FOUND, BS->InstallConfigurationTable(&TableGuid, nullptr));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->InstallConfigurationTable(nullptr, &First));
  // The three signals are the add, the replacement and the deletion; the two failed calls add
  // none.
  EXPECT_EQ(3u, Notified.Calls) << "every change signals the table's event group";
}

TEST_F(SystemTableTest, MemoryMapDescribesThePageAllocations) {
  EFI_PHYSICAL_ADDRESS Pages = 0;
  ASSERT_STATUS(EFI_SUCCESS, BS->AllocatePages(AllocateAnyPages, EfiRuntimeServicesData, 3, &Pages));
  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // Calling with size zero fails but fills in Size and DescriptorSize, which the allocation and
  // the walk below depend on.
  ASSERT_STATUS(EFI_BUFFER_TOO_SMALL, BS->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version));
  EXPECT_GT(DescriptorSize, sizeof(EFI_MEMORY_DESCRIPTOR)) << "callers must step by DescriptorSize";
  std::vector<uint8_t> Map(Size);
  ASSERT_STATUS(EFI_SUCCESS, BS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()),
                                              &Key, &DescriptorSize, &Version));
  EXPECT_EQ(EFI_MEMORY_DESCRIPTOR_VERSION, Version);
  bool Found = false;
  // The bound admits only whole descriptors. Stepping by sizeof(EFI_MEMORY_DESCRIPTOR) would land
  // inside the padding after the first entry.
  for (size_t Offset = 0; Offset + DescriptorSize <= Size; Offset += DescriptorSize) {
    auto *Descriptor = reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data() + Offset);
    if (Descriptor->PhysicalStart == Pages) {
      // The block must appear as its own descriptor of exactly 3 pages; a range merged with a
      // neighbour would not match.
      Found = Descriptor->Type == EfiRuntimeServicesData && Descriptor->NumberOfPages == 3;
    }
  }
  EXPECT_TRUE(Found);
  UINTN OldKey = Key;
  BS->FreePages(Pages, 3);
  // Size goes in as the buffer capacity and still holds the length of the previous map, so the map
  // after the free has to fit the same buffer.
  ASSERT_STATUS(EFI_SUCCESS, BS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()),
                                              &Key, &DescriptorSize, &Version));
  EXPECT_NE(OldKey, Key);
}

TEST_F(SystemTableTest, AfterExitBootServicesOnlyRuntimeServicesRemain) {
  constexpr EFI_GUID Vendor = {0x5E, 0, 0, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The two variables differ in EFI_VARIABLE_RUNTIME_ACCESS alone, so that attribute decides which
  // one can still be read at the end.
  ASSERT_STATUS(EFI_SUCCESS, RT->SetVariable(u"BootOnly", &Vendor, EFI_VARIABLE_BOOTSERVICE_ACCESS, 1, "b"));
  ASSERT_STATUS(EFI_SUCCESS,
                RT->SetVariable(u"Runtime", &Vendor,
                                EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS, 1, "r"));
  Counter Notified;
  EFI_EVENT Event = nullptr;
  ASSERT_STATUS(EFI_SUCCESS,
                BS->CreateEvent(EVT_SIGNAL_EXIT_BOOT_SERVICES, TPL_NOTIFY, Count, &Notified, &Event));

  UINTN Size = 0, Key = 0, DescriptorSize = 0;
  UINT32 Version = 0;
  // Only the size matters here. The variables and the event are created earlier, so that they
  // can't change the memory map after its key has been read.
  BS->GetMemoryMap(&Size, nullptr, &Key, &DescriptorSize, &Version);
  std::vector<uint8_t> Map(Size);
  ASSERT_STATUS(EFI_SUCCESS, BS->GetMemoryMap(&Size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR *>(Map.data()),
                                              &Key, &DescriptorSize, &Version));
  // The refused attempt comes first, while boot services still exist. The count of 1 further down
  // also shows that it did not signal the exit event.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->ExitBootServices(ImageHandle, Key + 1)) << "a stale map key";
  ASSERT_STATUS(EFI_SUCCESS, BS->ExitBootServices(ImageHandle, Key));
  EXPECT_EQ(1u, Notified.Calls);
  EXPECT_TRUE(Machine().BootServicesExited());
  // The pointer in the system table is cleared, but the test's own BS still leads to the
  // functions, which is what makes the late call below possible.
  EXPECT_EQ(nullptr, ST->BootServices);
  EXPECT_EQ(nullptr, ST->ConOut);

  VOID *Buffer = nullptr;
  // A late call is reported twice: as a status to the caller and as a fault recorded by the
  // machine.
  EXPECT_STATUS(EFI_UNSUPPORTED, BS->AllocatePool(EfiBootServicesData, 8, &Buffer));
  std::vector<std::string> Faults = Machine().TakeFaults();
  ASSERT_EQ(1u, Faults.size());
  EXPECT_EQ("AllocatePool called after ExitBootServices", Faults[0]);

  char Data = 0;
  // DataSize is both input and output. The second read relies on it still being 1 after the first
  // one fails.
  UINTN DataSize = 1;
  EXPECT_STATUS(EFI_NOT_FOUND, RT->GetVariable(u"BootOnly", &Vendor, nullptr, &DataSize, &Data));
  EXPECT_STATUS(EFI_SUCCESS, RT->GetVariable(u"Runtime", &Vendor, nullptr, &DataSize, &Data));
  EXPECT_EQ('r', Data);
}

TEST_F(SystemTableTest, ConOutCapturesTextAndKeepsItsModeConsistent) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ST->ConOut;
  // Colour and position are set before the text, since the test later looks up the attribute of
  // the cell where writing began.
  ASSERT_STATUS(EFI_SUCCESS, Out->SetAttribute(Out, EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)));
  ASSERT_STATUS(EFI_SUCCESS, Out->SetCursorPosition(Out, 5, 2));
  CHAR16 Text[] = u"Grüße\r\nZeile";
  ASSERT_STATUS(EFI_SUCCESS, Out->OutputString(Out, Text));
  EXPECT_EQ("Grüße\r\nZeile", Machine().ConOut().Text());
  std::vector<std::string> Screen = Machine().ConOut().Screen();
  // Writing starts at column 5, hence five spaces of padding. The line break moves to column 0 of
  // row 3, and the five letters of Zeile leave the cursor at column 5, row 3.
  EXPECT_EQ("     Grüße", Screen[2]);
  EXPECT_EQ("Zeile", Screen[3]);
  EXPECT_EQ(5, Out->Mode->CursorColumn);
  EXPECT_EQ(3, Out->Mode->CursorRow);
  EXPECT_EQ(UINT8(EFI_TEXT_ATTR(EFI_YELLOW, EFI_BLUE)), Machine().ConOut().AttributeAt(5, 2));
  EXPECT_TRUE(Machine().StdErr().Text().empty());

  // Columns run from 0 to 79 in this mode, so 80 is the first one refused. The attribute 0x80 is
  // refused because it lies outside the 7 bits of foreground and background.
  EXPECT_STATUS(EFI_UNSUPPORTED, Out->SetCursorPosition(Out, 80, 0));
  EXPECT_STATUS(EFI_UNSUPPORTED, Out->SetAttribute(Out, 0x80));
  struct Mode {
    UINTN Number;
    EFI_STATUS Expected;
    UINTN Columns, Rows;
  } Modes[] = {{0, EFI_SUCCESS, 80, 25},
               {1, EFI_SUCCESS, 80, 50},
               {2, EFI_SUCCESS, 100, 31},
               {3, EFI_UNSUPPORTED, 0, 0}};
  for (const Mode &M : Modes) {
    // Both start at zero, so the row for the unsupported mode also checks that no dimensions are
    // reported with the error.
    UINTN Columns = 0, Rows = 0;
    EXPECT_STATUS(M.Expected, Out->QueryMode(Out, M.Number, &Columns, &Rows)) << M.Number;
    EXPECT_EQ(M.Columns, Columns);
    EXPECT_EQ(M.Rows, Rows);
  }
  // MaxMode is the number of modes, not the highest index: 3 stands for modes 0 to 2.
  EXPECT_EQ(3, Out->Mode->MaxMode);
  ASSERT_STATUS(EFI_SUCCESS, Out->SetMode(Out, 2));
  EXPECT_EQ(2, Out->Mode->Mode);
  EXPECT_EQ(0, Out->Mode->CursorRow);
  // Column 99, row 30 is the last cell of the 100 by 31 mode and lies outside 80 by 25, so success
  // shows that the limits follow the current mode.
  ASSERT_STATUS(EFI_SUCCESS, Out->SetCursorPosition(Out, 99, 30));
  ASSERT_STATUS(EFI_SUCCESS, Out->Reset(Out, FALSE));
  EXPECT_EQ(0, Out->Mode->Mode);
  EXPECT_EQ(INT32(EFI_TEXT_ATTR(EFI_LIGHTGRAY, EFI_BLACK)), Out->Mode->Attribute);
  // Reset also restores mode and colours, yet the last entry in the call log must be Reset itself
  // and not one of those inner steps.
  EXPECT_EQ("Reset", Machine().ConOut().Calls().back().Function);
}

TEST_F(SystemTableTest, ConInReadsTheScriptedKeys) {
  // The newline is delivered as CHAR_CARRIAGE_RETURN, the character a console reports for Enter.
  Machine().ConIn().TypeText("ab\n");
  Machine().ConIn().PushKey(SCAN_F10);
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL *In = ST->ConIn;
  ASSERT_STATUS(EFI_SUCCESS, In->Reset(In, FALSE)) << "keys typed after the reset stay";
  std::vector<std::pair<UINT16, CHAR16>> Keys;
  EFI_INPUT_KEY Key{};
  while (In->ReadKeyStroke(In, &Key) == EFI_SUCCESS) {
    Keys.emplace_back(Key.ScanCode, Key.UnicodeChar);
  }
  EXPECT_EQ(
      (std::vector<std::pair<UINT16, CHAR16>>{
          {SCAN_NULL, u'a'}, {SCAN_NULL, u'b'}, {SCAN_NULL, CHAR_CARRIAGE_RETURN}, {SCAN_F10, CHAR_NULL}}),
      Keys);
  // The loop above stops at any status other than success; this confirms that an empty queue was
  // the reason.
  EXPECT_STATUS(EFI_NOT_READY, In->ReadKeyStroke(In, &Key));
  EXPECT_STATUS(EFI_NOT_READY, BS->CheckEvent(In->WaitForKey));
  // WaitForKey follows the queue: not ready while it is empty, signalled once a key is waiting.
  // Checking the event does not consume the key, so the read after it succeeds.
  Machine().ConIn().PushChar(u'z');
  EXPECT_STATUS(EFI_SUCCESS, BS->CheckEvent(In->WaitForKey));
  EXPECT_STATUS(EFI_SUCCESS, In->ReadKeyStroke(In, &Key));
}

TEST_F(SystemTableTest, SmallServices) {
  UINT32 Crc = 0;
  char Digits[] = "123456789";
  // The length 9 leaves out the terminator. 0xCBF43926 is the well-known CRC-32 check value for
  // these nine digits.
  ASSERT_STATUS(EFI_SUCCESS, BS->CalculateCrc32(Digits, 9, &Crc));
  EXPECT_EQ(0xCBF43926u, Crc);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, BS->CalculateCrc32(Digits, 0, &Crc));

  char Overlap[] = "abcdef";
  // Source and destination overlap by two bytes. A plain forward byte copy would reread bytes it
  // had just written and give "ababab" instead of "ababcd".
  BS->CopyMem(Overlap + 2, Overlap, 4);
  EXPECT_STREQ("ababcd", Overlap);
  // SetMem takes the length before the value, the reverse of memset.
  BS->SetMem(Overlap, 2, 'z');
  EXPECT_STREQ("zzabcd", Overlap);

  CHAR16 Reason[] = u"armed";
  ASSERT_STATUS(EFI_SUCCESS, BS->SetWatchdogTimer(300, 0x10000, sizeof Reason, Reason));
  // A timeout of zero disarms the watchdog, and the machine records that call as well, so there
  // are two settings.
  ASSERT_STATUS(EFI_SUCCESS, BS->SetWatchdogTimer(0, 0, 0, nullptr));
  ASSERT_EQ(2u, Machine().WatchdogSettings().size());
  EXPECT_EQ(300u, Machine().WatchdogSettings()[0].Timeout);
  EXPECT_EQ(u"armed", Machine().WatchdogSettings()[0].Data);
}

TEST_F(SystemTableTest, ServicesAboveTheirTplAreFaults) {
  EFI_TPL Old = BS->RaiseTPL(TPL_HIGH_LEVEL);
  VOID *Buffer = nullptr;
  // Calling at too high a TPL doesn't change the result: the allocation succeeds, and only the
  // recorded fault shows the misuse.
  EXPECT_STATUS(EFI_SUCCESS, BS->AllocatePool(EfiBootServicesData, 8, &Buffer));
  // The TPL is lowered before FreePool so that the release isn't made at TPL_HIGH_LEVEL too;
  // exactly one fault is expected.
  BS->RestoreTPL(Old);
  BS->FreePool(Buffer);
  std::vector<std::string> Faults = Machine().TakeFaults();
  ASSERT_EQ(1u, Faults.size());
  // 31 is TPL_HIGH_LEVEL and 16 is TPL_NOTIFY, the highest level at which the allocation is
  // allowed.
  EXPECT_EQ("AllocatePool called at TPL 31 (allowed up to 16)", Faults[0]);
}

} // namespace
