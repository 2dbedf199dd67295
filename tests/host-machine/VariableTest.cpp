// The variable store's rules, enumeration, quota, failure injection and reboot.
#include "MachineTest.h"

#include <cstring>

namespace {

// Drives the UEFI variable services of a simulated machine through its runtime table and compares
// the results with what the store holds. Writes go through SetVariable, while the helper for
// checking contents looks straight into the store, so a test can see stored data without passing
// through GetVariable. Within a test the writes build on one another: later expectations depend on
// which variables exist, with which attributes, and in which order they were written. Besides data
// and statuses, the tests read the store's write and read logs, which record failed calls too.
constexpr EFI_GUID VendorA = {0xAAAA0001, 0x1111, 0x2222, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr EFI_GUID VendorB = {0xBBBB0002, 0x1111, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr UINT32 Volatile = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr UINT32 NonVolatile = EFI_VARIABLE_NON_VOLATILE | Volatile;

class VariableTest : public MachineTest {
protected:
  // Empty Data is passed as size 0 with a null pointer. With a plain write that deletes the
  // variable, and with the append attribute it leaves the variable as it is. The status is
  // returned rather than checked here, so callers can expect a refusal.
  EFI_STATUS Set(const CHAR16 *Name, const EFI_GUID &Guid, UINT32 Attributes, const std::string &Data) {
    return RT->SetVariable(Name, &Guid, Attributes, Data.size(), Data.empty() ? nullptr : Data.data());
  }
  // Looks in the store instead of calling GetVariable, so it is not hit by failures injected into
  // reads and adds nothing to the read log; the failure test below counts on both. A missing
  // variable gives nullopt, which keeps it apart from one holding an empty string.
  std::optional<std::string> Get(std::u16string_view Name, const EFI_GUID &Guid) {
    auto V = Machine().Variables().Find(Name, Guid);
    if (!V) {
      return std::nullopt;
    }
    return std::string(V->Data.begin(), V->Data.end());
  }
};

// Row order matters. The rows on New that expect a refusal run while New does not exist, so the
// successful create has to stay last; placed earlier, it would turn the later rows into rewrites
// of an existing variable.
TEST_F(VariableTest, SetVariableAttributeAndSizeRules) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Existing", VendorA, NonVolatile, "x"));
  const UINTN Max = Machine().Variables().MaxVariableSize();
  struct Case {
    const char *Name;
    const CHAR16 *Variable;
    UINT32 Attributes;
    UINTN DataSize;
    bool WithData;
    EFI_STATUS Expected;
  } Cases[] = {
      {"runtime without boot-service access", u"New", EFI_VARIABLE_RUNTIME_ACCESS, 1, true,
       EFI_INVALID_PARAMETER},
      {"unknown attribute bit", u"New", EFI_VARIABLE_BOOTSERVICE_ACCESS | 0x100, 1, true,
       EFI_INVALID_PARAMETER},
      {"authenticated write", u"New", Volatile | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, 1, true,
       EFI_UNSUPPORTED},
      {"time-based authenticated write", u"New",
       NonVolatile | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 1, true, EFI_UNSUPPORTED},
      {"hardware error record that is volatile", u"New", Volatile | EFI_VARIABLE_HARDWARE_ERROR_RECORD, 1,
       true, EFI_INVALID_PARAMETER},
      {"size without data", u"New", Volatile, 1, false, EFI_INVALID_PARAMETER},
      {"empty name", u"", Volatile, 1, true, EFI_INVALID_PARAMETER},
      {"no name", nullptr, Volatile, 1, true, EFI_INVALID_PARAMETER},
      {"larger than a variable may be", u"New", Volatile, Max, true, EFI_INVALID_PARAMETER},
      {"rewrite with other attributes", u"Existing", Volatile, 1, true, EFI_INVALID_PARAMETER},
      {"delete with other attributes", u"Existing", Volatile, 0, false, EFI_INVALID_PARAMETER},
      {"delete what does not exist", u"Missing", Volatile, 0, false, EFI_NOT_FOUND},
      {"create without access attributes", u"Missing", EFI_VARIABLE_NON_VOLATILE, 1, true, EFI_NOT_FOUND},
      {"create", u"New", Volatile, 1, true, EFI_SUCCESS},
  };
  // As long as the largest DataSize in the table, so the row that passes Max bytes is backed by
  // real memory however much of it is read.
  std::vector<uint8_t> Data(Max, 0x5A);
  for (const Case &C : Cases) {
    // Called directly rather than through Set, because some rows need a size and a pointer that
    // disagree, such as size 1 with no data.
    EXPECT_STATUS(C.Expected, RT->SetVariable(C.Variable, &VendorA, C.Attributes, C.DataSize,
                                              C.WithData ? Data.data() : nullptr))
        << C.Name;
  }
  EXPECT_EQ("x", Get(u"Existing", VendorA)) << "refused writes change nothing";
  EXPECT_FALSE(Get(u"Missing", VendorA));
  // Takes the expected size from the last row, here 1, so a row added after the create would
  // change what is compared.
  EXPECT_EQ(Cases[std::size(Cases) - 1].DataSize, Get(u"New", VendorA)->size());
}

TEST_F(VariableTest, DeletionAndAppend) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"BySize", VendorA, NonVolatile, "abc"));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"ByAttributes", VendorA, Volatile, "abc"));
  // Two ways to delete: size 0 with the variable's own attributes, or attributes without access
  // bits, where the data passed along is ignored.
  EXPECT_STATUS(EFI_SUCCESS, Set(u"BySize", VendorA, NonVolatile, ""));
  EXPECT_STATUS(EFI_SUCCESS, Set(u"ByAttributes", VendorA, 0, "ignored"));
  EXPECT_FALSE(Get(u"BySize", VendorA));
  EXPECT_FALSE(Get(u"ByAttributes", VendorA));

  constexpr UINT32 Append = NonVolatile | EFI_VARIABLE_APPEND_WRITE;
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Log", VendorA, Append, "ab")) << "appending to nothing creates";
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Log", VendorA, Append, "cd"));
  // Size 0 would delete in a plain write; the append bit turns it into a successful no-op, so
  // "abcd" survives.
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Log", VendorA, Append, "")) << "appending nothing changes nothing";
  EXPECT_EQ("abcd", Get(u"Log", VendorA));
  // The append bit describes the write and not the variable, so it must not show up in the stored
  // attributes.
  EXPECT_EQ(NonVolatile, Machine().Variables().Find(u"Log", VendorA)->Attributes);
}

TEST_F(VariableTest, GetVariableSizeRules) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Value", VendorA, NonVolatile, "12345"));
  char Buffer[16] = {};
  UINT32 Attributes = 0;
  // Two bytes offered for five stored: the call fails but replaces Size with the 5 that are
  // needed.
  UINTN Size = 2;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, RT->GetVariable(u"Value", &VendorA, &Attributes, &Size, Buffer));
  EXPECT_EQ(5u, Size);
  EXPECT_EQ(NonVolatile, Attributes) << "attributes come back with EFI_BUFFER_TOO_SMALL too";
  // A null buffer is accepted as a size query as long as the size offered is too small. Once Size
  // would be enough, as with 16 below, the same null buffer is an invalid parameter.
  Size = 0;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, RT->GetVariable(u"Value", &VendorA, nullptr, &Size, nullptr));
  Size = sizeof Buffer;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RT->GetVariable(u"Value", &VendorA, nullptr, &Size, nullptr));
  ASSERT_STATUS(EFI_SUCCESS, RT->GetVariable(u"Value", &VendorA, nullptr, &Size, Buffer));
  EXPECT_EQ(5u, Size);
  EXPECT_EQ(0, std::memcmp("12345", Buffer, 5));

  EXPECT_STATUS(EFI_NOT_FOUND, RT->GetVariable(u"Value", &VendorB, nullptr, &Size, Buffer));
  // An empty name is merely not found when reading, whereas SetVariable refuses it as an invalid
  // parameter.
  EXPECT_STATUS(EFI_NOT_FOUND, RT->GetVariable(u"", &VendorA, nullptr, &Size, Buffer));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RT->GetVariable(u"Value", &VendorA, nullptr, nullptr, Buffer));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RT->GetVariable(nullptr, &VendorA, nullptr, &Size, Buffer));
}

TEST_F(VariableTest, GetNextVariableNameEnumeratesAll) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Stored", VendorA, NonVolatile, "1"));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Flag", VendorB, Volatile, "2"));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"LongerName", VendorA, Volatile, "3"));
  // Rewriting Flag puts it behind LongerName, so the expected order below differs from the order
  // of first creation.
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Flag", VendorB, Volatile, "changed")); // moves to the end of its store

  auto Enumerate = [&] {
    std::vector<std::pair<std::string, EFI_GUID>> Found;
    // An empty name asks for the first variable. After that, Name and Guid are input and output at
    // once: the pair returned by one call is the position the next one continues from.
    CHAR16 Name[64] = {0};
    EFI_GUID Guid{};
    for (;;) {
      // Reset in each round because the call overwrites it. Left at the 10 bytes of "Flag", it
      // would be too small for "Stored", which needs 14.
      UINTN Size = sizeof Name;
      EFI_STATUS Status = RT->GetNextVariableName(&Size, Name, &Guid);
      if (Status == EFI_NOT_FOUND) {
        break;
      }
      EXPECT_STATUS(EFI_SUCCESS, Status);
      // EXPECT_STATUS does not leave the loop by itself, so errors break here. The count stops an
      // enumeration that keeps returning names without reaching its end.
      if (EFI_ERROR(Status) || Found.size() > 10) {
        break;
      }
      // The returned size is in bytes and includes the terminator: "LongerName" gives (10 + 1) * 2
      // = 22.
      EXPECT_EQ((host::View(Name).size() + 1) * sizeof(CHAR16), Size);
      Found.emplace_back(host::Utf8(Name), Guid);
    }
    return Found;
  };
  std::vector<std::pair<std::string, EFI_GUID>> Expected = {
      {"LongerName", VendorA}, {"Flag", VendorB}, {"Stored", VendorA}};
  EXPECT_EQ(Expected, Enumerate()) << "volatile first, then non-volatile, each in write order";

  // Four characters are 8 bytes, too few for the 22 of the first name, LongerName.
  CHAR16 Small[4] = {0};
  EFI_GUID Guid{};
  UINTN Size = sizeof Small;
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, RT->GetNextVariableName(&Size, Small, &Guid));
  EXPECT_EQ(sizeof(u"LongerName"), Size);

  CHAR16 Unknown[] = u"Flag";
  Size = sizeof Unknown;
  Guid = VendorA; // Flag exists under VendorB only
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RT->GetNextVariableName(&Size, Unknown, &Guid));
  // Initialised character by character, so there is no terminating zero within the 8 bytes. Name
  // and vendor do match a stored variable, which leaves the missing terminator as the reason for
  // the refusal.
  CHAR16 Unterminated[] = {u'F', u'l', u'a', u'g'};
  Size = sizeof Unterminated;
  Guid = VendorB;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RT->GetNextVariableName(&Size, Unterminated, &Guid));
}

TEST_F(VariableTest, RebootDropsVolatileVariablesAndKeepsNonVolatileOnes) {
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Setting", VendorA, NonVolatile, "kept"));
  ASSERT_STATUS(EFI_SUCCESS, Set(u"Flag", VendorA, Volatile, "lost"));
  Reboot();
  EXPECT_EQ("kept", Get(u"Setting", VendorA));
  EXPECT_FALSE(Get(u"Flag", VendorA));
  UINTN Size = 0;
  EXPECT_STATUS(EFI_NOT_FOUND, RT->GetVariable(u"Flag", &VendorA, nullptr, &Size, nullptr));
  EXPECT_STATUS(EFI_BUFFER_TOO_SMALL, RT->GetVariable(u"Setting", &VendorA, nullptr, &Size, nullptr));
  // Both writes are counted, including the one whose variable the reboot dropped. Boots are
  // numbered from 1.
  ASSERT_EQ(2u, Machine().Variables().WriteLog().size()) << "the log spans boots";
  EXPECT_EQ(1u, Machine().Variables().WriteLog()[0].Boot);
  EXPECT_EQ(2u, Machine().BootCount());
}

TEST_F(VariableTest, QuotaLimitsAStoreAndQueryVariableInfoReportsIt) {
  Machine().Variables().SetNonVolatileQuota(100);
  ASSERT_STATUS(EFI_SUCCESS, Set(u"A", VendorA, NonVolatile, std::string(60, 'a'))); // 4 + 60 bytes
  // B needs 4 + 40 = 44 bytes, but A has left 100 - 64 = 36.
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Set(u"B", VendorA, NonVolatile, std::string(40, 'b')));
  EXPECT_STATUS(EFI_SUCCESS, Set(u"B", VendorA, Volatile, std::string(40, 'b')))
      << "the other store has room";
  // A rewrite is measured without the old value: 4 + 97 = 101 exceeds the quota, while 4 + 96 =
  // 100 fits although A already holds 64.
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Set(u"A", VendorA, NonVolatile, std::string(97, 'a')));
  EXPECT_STATUS(EFI_SUCCESS, Set(u"A", VendorA, NonVolatile, std::string(96, 'a'))) << "exactly full";

  UINT64 Maximum = 0, Remaining = 0, Largest = 0;
  ASSERT_STATUS(EFI_SUCCESS, RT->QueryVariableInfo(NonVolatile, &Maximum, &Remaining, &Largest));
  EXPECT_EQ(100u, Maximum);
  EXPECT_EQ(0u, Remaining);
  // The largest variable size is the store's fixed limit and does not shrink with the remaining
  // space, which is 0 here.
  EXPECT_EQ(Machine().Variables().MaxVariableSize(), Largest);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, RT->QueryVariableInfo(0, &Maximum, &Remaining, &Largest));
  EXPECT_STATUS(EFI_INVALID_PARAMETER,
                RT->QueryVariableInfo(EFI_VARIABLE_RUNTIME_ACCESS, &Maximum, &Remaining, &Largest));
}

TEST_F(VariableTest, InjectedFailuresAndTheAccessLogs) {
  // The write failure is tied to VendorA and to one occurrence: VendorB's write passes, VendorA's
  // first fails and its second succeeds.
  Machine().Variables().FailSetVariable(u"Flag", EFI_DEVICE_ERROR, VendorA, 1);
  Machine().Variables().FailGetVariable(u"Flag", EFI_DEVICE_ERROR);
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Flag", VendorB, Volatile, "other vendor"));
  EXPECT_STATUS(EFI_DEVICE_ERROR, Set(u"Flag", VendorA, Volatile, "1"));
  EXPECT_FALSE(Get(u"Flag", VendorA)) << "an injected failure writes nothing";
  EXPECT_STATUS(EFI_SUCCESS, Set(u"Flag", VendorA, Volatile, "1")) << "only once";
  UINTN Size = 0;
  EXPECT_STATUS(EFI_DEVICE_ERROR, RT->GetVariable(u"Flag", &VendorA, nullptr, &Size, nullptr));

  // Selected by name across vendors and in call order, with the failed write included: VendorB's,
  // then VendorA's failure, then VendorA's success.
  std::vector<host::VariableAccess> Writes = Machine().Variables().WritesOf(u"Flag");
  ASSERT_EQ(3u, Writes.size());
  EXPECT_EQ(VendorB, Writes[0].Guid);
  EXPECT_STATUS(EFI_DEVICE_ERROR, Writes[1].Status);
  EXPECT_EQ((std::vector<uint8_t>{'1'}), Writes[2].Data);
  EXPECT_EQ(Volatile, Writes[2].Attributes);
  // One entry from the GetVariable call above; the Get lookup before it left no trace.
  ASSERT_EQ(1u, Machine().Variables().ReadLog().size());
  EXPECT_STATUS(EFI_DEVICE_ERROR, Machine().Variables().ReadLog()[0].Status);
}

} // namespace
