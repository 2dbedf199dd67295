// SetupPagesDxe's configuration access: the header parser by position; the
// host browser reading and saving varstores through the routing protocol and
// ExtractConfig / RouteConfig; what a write must never do (touch
// FactoryConfigFlags, create a variable, reach a variable no formset
// declares, write when nothing changed); FactoryConfig and BuildId through
// the SMM stand-in; the pending security-options code; every failure with
// nothing left allocated.
#include "SecurityOptionsRecorder.h"
#include "SetupPagesTest.h"

#include <Guid/GlobalVariable.h>
#include <Guid/SetupSmmMessages.h>
#include <Guid/SetupVariables.h>
#include <Library/MemoryAllocationLib.h>

#include <host/HiiBrowser.h>
#include <host/HiiConfigStrings.h>

#include <hii/Ifr.h>

#include <AdvancedIfr.h>
#include <SecurityIfr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace setuptest {
namespace {

using Bytes = std::vector<uint8_t>;
using SetupPages::SETUP_FORMSET_COUNT;
using SetupPages::SetupFormsetAdvanced;
using SetupPages::SetupFormsetSecurity;

// The default of Put below. A test that checks whether attributes survive a write has to choose
// others.
constexpr UINT32 kNonVolatile =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// Used twice: the SMM handler in InstallSmm writes it into the message, and kFactoryCases expects
// it back from RouteConfig.
constexpr EFI_STATUS kHandlerStatus = EFI_SUCCESS;

// The GUID's digits as a header carries them (bytes in memory order).
std::u16string GuidDigits(const EFI_GUID &Guid) { return host::HiiHexBytes(&Guid, sizeof Guid); }
// Four digits per character, high byte first.
std::u16string NameDigits(std::u16string_view Name) {
  // 'A' becomes 0041, and "Ab" becomes 00410062.
  std::u16string Digits;
  for (char16_t C : Name) {
    // Four digits and the terminator that snprintf adds; only the four digits are appended.
    char Text[5];
    std::snprintf(Text, sizeof Text, "%04x", unsigned(C));
    Digits.append(Text, Text + 4);
  }
  return Digits;
}
// "&OFFSET=xxxx&WIDTH=xxxx[&VALUE=..]" as the browser writes its blocks.
std::u16string Block(unsigned Offset, unsigned Width, const std::optional<Bytes> &Value = {}) {
  // The longest text with four-digit numbers is 23 characters and a terminator, so it fits. %04x
  // is a minimum width, so larger numbers would take more room.
  char Text[32];
  std::snprintf(Text, sizeof Text, "&OFFSET=%04x&WIDTH=%04x", Offset, Width);
  std::u16string Out(Text, Text + std::strlen(Text));
  if (Value) {
    // Value is given in memory order, while a configuration string writes it as a number with the
    // highest byte first: the bytes 2, 3 appear as VALUE=0302.
    Out += u"&VALUE=" + host::HiiHexValue(*Value);
  }
  return Out;
}
// A UCS-2 text as variable bytes, zero-padded to Size.
Bytes TextBytes(std::u16string_view Text, size_t Size) {
  Bytes Data(Size, 0);
  // Text that is too long is cut at Size and then has no terminator: "KEEP" in a six-byte variable
  // leaves only "KEE".
  std::memcpy(Data.data(), Text.data(), std::min(Size, Text.size() * 2));
  return Data;
}

// --- ParseConfigHeader ------------------------------------------------------------------

struct ParseCase {
  const char *Label;
  std::u16string Input;
  // Status does not settle Name: some refused headers give a NULL name, others an allocated empty
  // one that the caller must still free.
  EFI_STATUS Status;
  // The name handed out: none for NULL.
  std::optional<std::u16string> Name;
};

// Strings at namespace scope are built in the order they are defined. kParseCases uses kG and
// kPath, so both must stay above it.
const std::u16string kG = GuidDigits(gSetupVariableGuid);
const std::u16string kPath = u"&PATH=7fff0400";

// The result puts the GUID digits at positions 5 to 36, '&' at 37 and the first name digit at 43;
// the positions in the cases below rely on this. Rest supplies the '&' that ends the name, so an
// empty Rest leaves the name unterminated.
std::u16string Header(std::u16string_view Guid, std::u16string_view Name, std::u16string_view Rest = kPath) {
  return u"GUID=" + std::u16string(Guid) + u"&NAME=" + std::u16string(Name) + std::u16string(Rest);
}
// Changes only the hex letters a to f, so the result has the same length and every field keeps its
// position.
std::u16string Upper(std::u16string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](char16_t C) { return C >= u'a' && C <= u'f' ? C - 32 : C; });
  return Text;
}
// Replaces a character and does not insert one, so everything after Index stays in place and only
// the chosen position is wrong. Index must lie inside Text.
std::u16string WithCharAt(std::u16string Text, size_t Index, char16_t C) {
  Text[Index] = C;
  return Text;
}

// The parser counts positions, so a wrong GUID length shows up at position 37: with 33 digits the
// last one stands there, with 31 the 'N' of NAME does. Name digits are read in groups of four, so
// "0041004" yields "A" and drops the incomplete group, whose characters must still be hex digits.
const ParseCase kParseCases[] = {
    {"whole header", Header(kG, NameDigits(u"ZY_BootOptions")), EFI_SUCCESS, u"ZY_BootOptions"},
    {"upper-case digits", Upper(Header(kG, NameDigits(u"ZY_BootOptions"))), EFI_SUCCESS, u"ZY_BootOptions"},
    {"keywords taken by position", u"XXXX=" + kG + u"&YYYY=" + NameDigits(u"Ab") + u"&Z", EFI_SUCCESS, u"Ab"},
    {"004100420043 is ABC", Header(kG, u"004100420043"), EFI_SUCCESS, u"ABC"},
    {"digits past the last group ignored", Header(kG, u"0041004"), EFI_SUCCESS, u"A"},
    {"43 characters", u"GUID=" + kG + u"&NAME=", EFI_INVALID_PARAMETER, std::nullopt},
    {"44 characters, name unterminated", u"GUID=" + kG + u"&NAME=0", EFI_INVALID_PARAMETER, std::nullopt},
    {"no '&' at 37", WithCharAt(Header(kG, u"0041"), 37, u'x'), EFI_INVALID_PARAMETER, std::nullopt},
    {"33 GUID digits", Header(kG + u"0", u"0041"), EFI_INVALID_PARAMETER, std::nullopt},
    {"31 GUID digits", Header(kG.substr(1), u"00410042"), EFI_INVALID_PARAMETER, std::nullopt},
    {"non-hex GUID digit", WithCharAt(Header(kG, u"0041"), 20, u'g'), EFI_INVALID_PARAMETER, std::nullopt},
    {"GUID digit in the last position", WithCharAt(Header(kG, u"0041"), 36, u' '), EFI_INVALID_PARAMETER,
     std::nullopt},
    {"name of three digits", Header(kG, u"004"), EFI_INVALID_PARAMETER, u""},
    {"empty name", Header(kG, u""), EFI_INVALID_PARAMETER, u""},
    {"name not followed by '&'", Header(kG, NameDigits(u"ZY_BootOptions"), u""), EFI_INVALID_PARAMETER,
     std::nullopt},
    {"non-hex name digit", Header(kG, u"00G1"), EFI_INVALID_PARAMETER, u""},
    {"non-hex digit past the last group", Header(kG, u"0041x"), EFI_INVALID_PARAMETER, u""},
    {"zero character in the name", Header(kG, u"004100000042"), EFI_INVALID_PARAMETER, u""},
};

// GoogleTest finds this overload by the argument's type and prints the label in a failure instead
// of the raw bytes of the structure.
void PrintTo(const ParseCase &C, std::ostream *Stream) { *Stream << C.Label; }

class ParseConfigHeaderTest : public MachineTest, public ::testing::WithParamInterface<ParseCase> {};

TEST_P(ParseConfigHeaderTest, TakesTheFieldsByPositionAndLeavesTheInput) {
  const ParseCase &Case = GetParam();
  // The parser works on this copy, so that the case's own text remains for the comparison
  // afterwards.
  std::u16string Input = Case.Input;
  const EFI_GUID Sentinel = {0x11111111, 0x2222, 0x3333, {4, 4, 4, 4, 4, 4, 4, 4}};
  EFI_GUID Guid = Sentinel;
  // A pointer value that no allocation returns. If the parser left Name alone on some path, the
  // checks below would see this marker instead of NULL or a string.
  CHAR16 *Name = reinterpret_cast<CHAR16 *>(uintptr_t(1)); // must be overwritten
  EXPECT_STATUS(Case.Status, SetupPages::ParseConfigHeader(Input.data(), &Guid, &Name));
  EXPECT_EQ(Case.Input, Input) << "the input is left exactly as it was";
  if (Case.Name) {
    EXPECT_STR16_EQ(*Case.Name, Name);
  } else {
    EXPECT_EQ(nullptr, Name);
  }
  // The GUID output is only checked on success; the cases promise nothing about it after an error.
  if (Case.Status == EFI_SUCCESS) {
    EXPECT_EQ(gSetupVariableGuid, Guid);
  }
  // The marker is excluded because freeing address 1 would crash the test program before the
  // failed expectation could be read.
  if (Name != nullptr && Name != reinterpret_cast<CHAR16 *>(uintptr_t(1))) {
    FreePool(Name); // the caller's, also after an error
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, ParseConfigHeaderTest, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase> &Info) {
                           // GoogleTest accepts only letters, digits and underscores here, so "no
                           // '&' at 37" becomes no_____at_37. Labels must still differ after this
                           // replacement, because duplicate test names are rejected.
                           std::string Name;
                           for (const char *C = Info.param.Label; *C != 0; C++) {
                             // isalnum is undefined for negative values, which a plain char can
                             // hold, hence the cast.
                             Name += std::isalnum(static_cast<unsigned char>(*C)) ? *C : '_';
                           }
                           return Name;
                         });

class ParseConfigHeaderArgumentsTest : public MachineTest {};

// Shows the order of the checks. A missing output pointer is refused before anything is written,
// so the other output keeps its value; with both outputs present Name is set to NULL first, even
// when the input is missing.
TEST_F(ParseConfigHeaderArgumentsTest, MissingOutputsAndMissingPoolAreRefused) {
  const std::u16string Input = Header(kG, u"0041");
  EFI_GUID Guid{};
  CHAR16 *Name = reinterpret_cast<CHAR16 *>(uintptr_t(1));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::ParseConfigHeader(Input.c_str(), nullptr, &Name));
  EXPECT_EQ(reinterpret_cast<CHAR16 *>(uintptr_t(1)), Name) << "outputs untouched";
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::ParseConfigHeader(Input.c_str(), &Guid, nullptr));
  EXPECT_EQ(EFI_GUID{}, Guid);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::ParseConfigHeader(nullptr, &Guid, &Name));
  EXPECT_EQ(nullptr, Name);

  Machine().Memory().FailNthAllocation(1);
  Name = reinterpret_cast<CHAR16 *>(uintptr_t(1));
  // A failed allocation gives the same status as a malformed header, so a caller cannot tell the
  // two apart by the status.
  EXPECT_STATUS(EFI_INVALID_PARAMETER, SetupPages::ParseConfigHeader(Input.c_str(), &Guid, &Name));
  EXPECT_EQ(nullptr, Name) << "the name is NULL when it could not be allocated";
}

// --- The driver started ---------------------------------------------------------------------

// What a manufacturing-data handler saw.
struct FactorySeen {
  // Text stays empty when the message carried no string address, which differs from an address of
  // an empty string.
  UINT8 Function = 0;
  std::optional<std::u16string> Text;
};

// The driver is started once for each test with its logs emptied afterwards, so a test counts only
// its own accesses. Requests go either through the routing protocol, with Route and Extract, or
// straight to an instance when Progress or the exact status of the member matters.
class ConfigAccessTest : public SetupPagesTest {
protected:
  void SetUp() override {
    SetupPagesTest::SetUp();
    ASSERT_STATUS(EFI_SUCCESS, Start());
    // The pending code and the recorder's list are globals, so they could carry over from an
    // earlier test in the same process.
    SetupPages::PendingSecurityOptionsCode = 0;
    RefreshedSecurityOptionsCodes().clear();
    Machine().Variables().ClearLogs();
    Hii().ClearRecords();
  }

  const EFI_HII_CONFIG_ACCESS_PROTOCOL *Instance(UINTN Formset = SetupFormsetAdvanced) {
    return &Records()[Formset].ConfigAccess;
  }
  // The path on the formset's driver handle. The routing protocol compares it with the PATH part
  // of a header to choose the instance it calls.
  const EFI_DEVICE_PATH_PROTOCOL *PathOf(UINTN Formset) {
    return static_cast<const EFI_DEVICE_PATH_PROTOCOL *>(
        Machine().Protocols().Interface(Records()[Formset].DriverHandle, gEfiDevicePathProtocolGuid));
  }
  // Formset selects only the path, and with it the instance reached. It has no bearing on which
  // variable the header names.
  std::u16string Hdr(const EFI_GUID &Guid, std::u16string_view Name, UINTN Formset = SetupFormsetAdvanced) {
    return host::HiiConfigHdr(Guid, Name, PathOf(Formset));
  }

  // Through the routing protocol, as the browser and other drivers reach the driver.
  EFI_STATUS Route(const std::u16string &Configuration) {
    // Progress is required by the interface but not reported; tests that check it call the
    // instance directly.
    EFI_STRING Progress = nullptr;
    const EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = Hii().ConfigRouting();
    return Routing->RouteConfig(Routing, Configuration.c_str(), &Progress);
  }
  EFI_STATUS Extract(const std::u16string &Request, std::u16string *Results = nullptr) {
    EFI_STRING Progress = nullptr;
    EFI_STRING Answer = nullptr;
    const EFI_HII_CONFIG_ROUTING_PROTOCOL *Routing = Hii().ConfigRouting();
    const EFI_STATUS Status = Routing->ExtractConfig(Routing, Request.c_str(), &Progress, &Answer);
    // The answer is allocated for the caller, so it is freed even when the test does not want it.
    // Otherwise it would count as a leak of the test.
    if (Answer != nullptr) {
      if (Results != nullptr) {
        *Results = Answer;
      }
      FreePool(Answer);
    }
    return Status;
  }

  void Put(std::u16string_view Name, const EFI_GUID &Guid, const Bytes &Data, UINT32 Attributes = kNonVolatile) {
    Machine().Variables().Put(Name, Guid, Attributes, Data);
  }
  // An absent variable gives no value at all, which keeps it apart from a variable that exists
  // with other contents.
  std::optional<Bytes> Data(std::u16string_view Name, const EFI_GUID &Guid) {
    std::optional<host::Variable> V = Machine().Variables().Find(Name, Guid);
    return V ? std::optional<Bytes>(V->Data) : std::nullopt;
  }
  // Counts by name alone, so a read under the wrong GUID is counted too.
  size_t ReadsOf(std::u16string_view Name) {
    return std::count_if(Machine().Variables().ReadLog().begin(), Machine().Variables().ReadLog().end(),
                         [&](const host::VariableAccess &A) { return A.Name == Name; });
  }

  // SMM with room for a message and a string; a manufacturing-data handler
  // that records what it saw and answers kHandlerStatus.
  host::SmmServices &Smm() { return host::SmmOf(Machine()); }
  // With Handler false SMM is present but nobody answers the manufacturing-data message. That is
  // the case where the caller must report a failure although the message was sent.
  void InstallSmm(bool Handler) {
    host::InstallSmm(Machine());
    Smm().PublishRegions({{1}, {1}, {1}});
    if (Handler) {
      Smm().RegisterHandler(gFactoryDataCommGuid, [this](Bytes &Message) {
        FACTORY_DATA_REQUEST Request;
        // The message arrives as raw bytes, so it is copied into a structure rather than read
        // through a cast pointer.
        std::memcpy(&Request, Message.data(), sizeof Request);
        FactorySeen Seen{Request.Function, std::nullopt};
        if (Request.StringAddress != 0) {
          // Reads up to the first zero character and copies the text at once, while the sender's
          // buffer still exists. The sender must therefore have terminated it.
          Seen.Text = std::u16string(reinterpret_cast<const CHAR16 *>(uintptr_t(Request.StringAddress)));
        }
        Factory.push_back(Seen);
        const EFI_STATUS Answer = kHandlerStatus;
        // Only the Status field is overwritten; the rest of the message goes back as it was sent.
        std::memcpy(Message.data() + offsetof(FACTORY_DATA_REQUEST, Status), &Answer, sizeof Answer);
      });
    }
  }

  // One entry for each message, in the order received. The SMM handler writes here through the
  // captured this pointer, so it must not run after the fixture is gone.
  std::vector<FactorySeen> Factory;
};

// --- ExtractConfig ----------------------------------------------------------------------------

TEST_F(ConfigAccessTest, BrowserLoadsEachVarStoreThatExistsThroughExtractConfig) {
  const Bytes BootOptions = {1, 0, 1, 0, 1, 0};
  Put(u"ZY_BootOptions", gSetupVariableGuid, BootOptions);
  // Makes sure that at least one declared varstore is missing, so the loop below also meets the
  // EFI_NOT_FOUND side.
  Machine().Variables().Erase(u"ZY_DeviceOptions", gSetupVariableGuid);

  host::FormBrowser &Browser = Hii().Browser();
  ASSERT_STATUS(EFI_SUCCESS, Browser.Open(Records()[SetupFormsetAdvanced].HiiHandle, &AdvancedFormsetGuid,
                                          AdvancedFormBootOptions));
  EXPECT_EQ(BootOptions, Browser.EditBuffer(gSetupVariableGuid, u"ZY_BootOptions"));
  EXPECT_EQ(Data(u"PlatformSupport", gSetupVariableGuid),
            Browser.EditBuffer(gSetupVariableGuid, u"PlatformSupport"))
      << "a flag variable the entry wrote";

  // Every varstore of the formset was asked for; each that exists was
  // answered, each that does not got EFI_NOT_FOUND (the browser then takes
  // the questions' defaults). Nothing was written or created.
  size_t Asked = 0;
  // Checks the calls the driver really received instead of a fixed list of names, so varstores
  // added to the formset are covered without a change here.
  for (const host::HiiAccessCall &Call : Hii().AccessCalls()) {
    ASSERT_EQ(host::HiiAccessCall::ExtractConfig, Call.Function);
    EXPECT_EQ(Records()[SetupFormsetAdvanced].DriverHandle, Call.DriverHandle);
    std::optional<host::HiiConfig> Request = host::HiiParseConfig(Call.Request);
    ASSERT_TRUE(Request.has_value());
    SCOPED_TRACE(std::string(Request->Name.begin(), Request->Name.end()));
    // Looked up after the browser has finished. The answer still fits the time of the call only
    // because nothing was written in between, which the empty write log confirms.
    const bool Exists = Machine().Variables().Find(Request->Name, Request->Guid).has_value();
    EXPECT_STATUS(Exists ? EFI_SUCCESS : EFI_NOT_FOUND, Call.Status);
    Asked++;
  }
  // Without a lower bound the loop would also pass if the browser had asked for nothing.
  EXPECT_GT(Asked, 10u);
  EXPECT_TRUE(Machine().Variables().WriteLog().empty());
  Browser.Close();
}

TEST_F(ConfigAccessTest, HeaderAloneIsAnsweredWholeWithProgressOnTheTerminator) {
  Put(u"ZY_BootOptions", gSetupVariableGuid, {1, 2, 3, 4, 5, 6});
  // Upper-case digits are valid input, but the answer comes back in lower case. This shows that
  // the header in Results is written anew and not copied from the request.
  const std::u16string Request = Upper(Hdr(gSetupVariableGuid, u"ZY_BootOptions"));
  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  // The instance is called directly because the position of Progress inside this very string is
  // checked.
  ASSERT_STATUS(EFI_SUCCESS, Instance()->ExtractConfig(Instance(), Request.c_str(), &Progress, &Results));
  EXPECT_STR16_EQ(Hdr(gSetupVariableGuid, u"ZY_BootOptions"), Results) << "the header as BlockToConfig writes it";
  EXPECT_EQ(Request.c_str() + Request.size(), Progress);
  FreePool(Results);

  // Offset 1 and width 2 cover the bytes 2 and 3, which the answer writes highest first as 0302.
  const std::u16string WithBlock = Hdr(gSetupVariableGuid, u"ZY_BootOptions") + Block(1, 2);
  ASSERT_STATUS(EFI_SUCCESS, Instance()->ExtractConfig(Instance(), WithBlock.c_str(), &Progress, &Results));
  EXPECT_STR16_EQ(WithBlock + u"&VALUE=0302", Results);
  EXPECT_EQ(WithBlock.c_str() + WithBlock.size(), Progress);
  FreePool(Results);
}

TEST_F(ConfigAccessTest, ExtractConfigRefusesWhatItCannotAnswer) {
  Put(u"ZY_BootOptions", gSetupVariableGuid, {1, 2, 3, 4, 5, 6});
  Machine().Variables().Erase(u"ZY_DeviceOptions", gSetupVariableGuid);
  // A marker that is never followed: it only shows whether the call wrote to Progress.
  EFI_STRING Progress = reinterpret_cast<EFI_STRING>(uintptr_t(8));
  EFI_STRING Results = nullptr;
  EXPECT_STATUS(EFI_NOT_FOUND, Instance()->ExtractConfig(Instance(), nullptr, &Progress, &Results));
  EXPECT_EQ(reinterpret_cast<EFI_STRING>(uintptr_t(8)), Progress) << "a NULL request leaves Progress";

  const std::u16string Request = Hdr(gSetupVariableGuid, u"ZY_BootOptions") + Block(0, 6);
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Instance()->ExtractConfig(Instance(), Request.c_str(), nullptr, &Results));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Instance()->ExtractConfig(Instance(), Request.c_str(), &Progress, nullptr));

  struct Case {
    const char *Label;
    std::u16string Request;
    EFI_STATUS Status;
  };
  const Case Cases[] = {
      {"malformed header", u"GUID=" + kG + u"&NAME", EFI_INVALID_PARAMETER},
      {"declared but missing", Hdr(gSetupVariableGuid, u"ZY_DeviceOptions") + Block(0, 5), EFI_NOT_FOUND},
      {"block past the variable", Hdr(gSetupVariableGuid, u"ZY_BootOptions") + Block(4, 4), EFI_DEVICE_ERROR},
  };
  // The three statuses tell the causes apart: a header that cannot be parsed, a varstore that is
  // declared but has no variable, and a block from 4 to 7 in a variable of six bytes.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    // Reset for each case, so the checks below see what this call wrote and not a value left by
    // the one before.
    Progress = nullptr;
    Results = nullptr;
    EXPECT_STATUS(C.Status, Instance()->ExtractConfig(Instance(), C.Request.c_str(), &Progress, &Results));
    EXPECT_EQ(nullptr, Results);
    EXPECT_NE(nullptr, Progress);
  }
}

// --- RouteConfig ------------------------------------------------------------------------------

TEST_F(ConfigAccessTest, BrowserSaveWritesTheChangedByteWithTheVariablesAttributes) {
  // Differs from the fixture's default attributes, so a driver that wrote with a fixed set instead
  // of the variable's own would fail.
  const UINT32 Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  // The 7 and the 9 lie in bytes the question does not own. They must survive the save, which
  // shows that the driver merges the change into the current contents.
  Put(u"ZY_BootOptions", gSetupVariableGuid, {1, 0, 1, 7, 1, 9}, Attributes);
  // Write access: without it the page is grayed out.
  Put(u"SetupMiscMemFlags", gSetupVariableGuid, {1, 0, 0, 0, 0, 0}, kVolatile);

  host::FormBrowser &Browser = Hii().Browser();
  ASSERT_STATUS(EFI_SUCCESS, Browser.Open(Records()[SetupFormsetAdvanced].HiiHandle, &AdvancedFormsetGuid,
                                          AdvancedFormBootOptions));
  ASSERT_STATUS(EFI_SUCCESS, Browser.SetQuestionValue(AdvancedQuestionUsbStorageBoot, 1)); // byte 1
  // Cleared after opening and editing, so the log holds only what the save itself writes.
  Machine().Variables().ClearLogs();
  ASSERT_STATUS(EFI_SUCCESS, Browser.Save());
  Browser.Close();

  std::optional<host::Variable> After = Machine().Variables().Find(u"ZY_BootOptions", gSetupVariableGuid);
  ASSERT_TRUE(After.has_value());
  EXPECT_EQ((Bytes{1, 1, 1, 7, 1, 9}), After->Data) << "the other bytes keep their values";
  EXPECT_EQ(Attributes, After->Attributes);
  // The page works with several varstores, but only the one that changed may cause a write.
  ASSERT_EQ(1u, Machine().Variables().WriteLog().size());
  EXPECT_EQ(u"ZY_BootOptions", Machine().Variables().WriteLog()[0].Name);
}

TEST_F(ConfigAccessTest, TheInstanceCalledDoesNotMatter) {
  Put(u"ZY_BootOptions", gSetupVariableGuid, {0, 0, 0, 0, 0, 0});
  for (UINTN Formset = 0; Formset < SETUP_FORMSET_COUNT; Formset++) {
    SCOPED_TRACE("formset " + std::to_string(Formset));
    // Cleared in every pass, so that entry 0 of the call log below belongs to this formset's
    // write.
    Hii().ClearRecords();
    // Different in each pass and never zero. A repeated value would count as unchanged and the
    // write would be skipped.
    const UINT8 Value = UINT8(Formset + 1);
    ASSERT_STATUS(EFI_SUCCESS, Route(Hdr(gSetupVariableGuid, u"ZY_BootOptions", Formset) + Block(3, 1, Bytes{Value})));
    EXPECT_EQ((Bytes{0, 0, 0, Value, 0, 0}), Data(u"ZY_BootOptions", gSetupVariableGuid));
    ASSERT_EQ(1u, Hii().AccessCalls().size());
    EXPECT_EQ(Records()[Formset].DriverHandle, Hii().AccessCalls()[0].DriverHandle) << "reached through its own path";

    std::u16string Results;
    // Reads back through the same instance, and the answer must carry that instance's own path.
    ASSERT_STATUS(EFI_SUCCESS, Extract(Hdr(gSetupVariableGuid, u"ZY_BootOptions", Formset) + Block(3, 1), &Results));
    EXPECT_EQ(Hdr(gSetupVariableGuid, u"ZY_BootOptions", Formset) + Block(3, 1, Bytes{Value}), Results);
  }
}

TEST_F(ConfigAccessTest, FactoryConfigFlagsIsNeverWritten) {
  InstallSmm(true);
  const Bytes Flags(26, 0x5A);
  Put(u"FactoryConfigFlags", gFactoryVariableGuid, Flags);
  // Set so that the last check can tell an ignored write from an unchanged one: here the code
  // stays, while an unchanged value in another variable uses it up.
  SetupPages::PendingSecurityOptionsCode = 1;
  // The caller sees success although the two new bytes differ from the stored ones and are
  // dropped.
  EXPECT_STATUS(EFI_SUCCESS, Route(Hdr(gFactoryVariableGuid, u"FactoryConfigFlags") + Block(0, 2, Bytes{1, 2})));
  EXPECT_EQ(Flags, Data(u"FactoryConfigFlags", gFactoryVariableGuid));
  EXPECT_TRUE(Machine().Variables().WriteLog().empty());
  EXPECT_TRUE(Smm().Exchanges().empty());
  EXPECT_EQ(1, SetupPages::PendingSecurityOptionsCode) << "nothing was stored, so nothing is applied";
}

// Names written with SetVariable and names handed to SMM alike.
struct StoreCase {
  const char *Label;
  std::u16string Name;
  // A pointer to the GUID object, so each user of the table must dereference it.
  const EFI_GUID *Guid;
  size_t Size;
};
// The three rows cover both ways of storing: one variable is written with SetVariable, the other
// two go to SMM. Tests that loop over them check that a rule holds before the two ways part.
const StoreCase kStoreCases[] = {
    {"SetVariable", u"ZY_BootOptions", &gSetupVariableGuid, 6},
    {"FactoryConfig", u"FactoryConfig", &gFactoryVariableGuid, 500},
    {"BuildId", u"BuildId", &gFactoryVariableGuid, 112},
};

TEST_F(ConfigAccessTest, AnUnchangedValueStoresNothingButAppliesThePendingCode) {
  InstallSmm(true);
  for (const StoreCase &C : kStoreCases) {
    SCOPED_TRACE(C.Label);
    const Bytes Before = TextBytes(u"KEEP", C.Size);
    Put(C.Name, *C.Guid, Before);
    Machine().Variables().ClearLogs();
    SetupPages::PendingSecurityOptionsCode = 1;
    // Writes the first character 'K' over itself. The merged buffer equals the stored one, so the
    // driver succeeds without storing.
    EXPECT_STATUS(EFI_SUCCESS, Route(Hdr(*C.Guid, C.Name) + Block(0, 2, Bytes{'K', 0})));
    EXPECT_EQ(Before, Data(C.Name, *C.Guid));
    EXPECT_TRUE(Machine().Variables().WriteLog().empty());
    EXPECT_TRUE(Smm().Exchanges().empty());
    // The save counts as successful even without a write, so the pending code is used up.
    EXPECT_EQ(0, SetupPages::PendingSecurityOptionsCode);
  }
}

TEST_F(ConfigAccessTest, AMissingVariableIsNotCreated) {
  InstallSmm(true);
  for (const StoreCase &C : kStoreCases) {
    SCOPED_TRACE(C.Label);
    // The names are declared by a formset, so the refusal comes from the missing variable and not
    // from the check of the name.
    Machine().Variables().Erase(C.Name, *C.Guid);
    SetupPages::PendingSecurityOptionsCode = 1;
    EXPECT_STATUS(EFI_NOT_FOUND, Route(Hdr(*C.Guid, C.Name) + Block(0, 1, Bytes{1})));
    EXPECT_FALSE(Machine().Variables().Find(C.Name, *C.Guid).has_value());
    EXPECT_TRUE(Machine().Variables().WriteLog().empty());
    EXPECT_TRUE(Smm().Exchanges().empty());
    EXPECT_EQ(1, SetupPages::PendingSecurityOptionsCode) << "a failed save leaves the code pending";
  }
}

TEST_F(ConfigAccessTest, AVariableNoFormsetDeclaresIsNeitherReadNorWritten) {
  InstallSmm(true);
  // The last two cases guard the name comparison: a match on a common beginning would accept the
  // longer or the shorter name. Three others carry a declared name under a wrong GUID, so both
  // parts have to match together.
  struct Case {
    const char *Label;
    std::u16string Name;
    const EFI_GUID *Guid;
  };
  const Case Cases[] = {
      {"a name no formset has", u"ZY_Secret", &gSetupVariableGuid},
      {"a global variable", u"PlatformLang", &gEfiGlobalVariableGuid},
      {"a declared name under another GUID", u"ZY_BootOptions", &gFactoryVariableGuid},
      {"FactoryConfig under another GUID", u"FactoryConfig", &gSetupVariableGuid},
      {"BuildId under another GUID", u"BuildId", &gNetworkVariableGuid},
      {"a declared name with more after it", u"ZY_BootOptionsX", &gSetupVariableGuid},
      {"a declared name cut short", u"ZY_BootOption", &gSetupVariableGuid},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    const Bytes Before = {'s', 'e', 'c', 'r', 'e', 't'};
    // The variable really exists here, so EFI_NOT_FOUND can only come from the check of the
    // declared varstores.
    Put(C.Name, *C.Guid, Before);
    Machine().Variables().ClearLogs();
    std::u16string Results;
    EXPECT_STATUS(EFI_NOT_FOUND, Extract(Hdr(*C.Guid, C.Name) + Block(0, 6), &Results));
    EXPECT_EQ(u"", Results);
    // All six bytes would change, so the unchanged-value rule cannot be what prevents the write.
    EXPECT_STATUS(EFI_NOT_FOUND, Route(Hdr(*C.Guid, C.Name) + Block(0, 6, Bytes{0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(Before, Data(C.Name, *C.Guid));
    EXPECT_EQ(0u, ReadsOf(C.Name)) << "not even read";
    EXPECT_TRUE(Machine().Variables().WriteLog().empty());
    EXPECT_TRUE(Smm().Exchanges().empty());
    Machine().Variables().Erase(C.Name, *C.Guid);
  }
}

// IsDeclaredVarStore walks a formset's array from its start until a walk
// has gone through all of it, then only where its varstores lie: every
// varstore of every formset is served either way.
TEST_F(ConfigAccessTest, EveryVarStoreOfEveryFormsetIsServedBeforeAndAfterTheirPlaceIsKnown) {
  struct Store {
    std::u16string Name;
    EFI_GUID Guid;
  };
  std::vector<Store> Stores;
  // The test compares before it decrements, so the body sees the last formset down to 0 and the
  // unsigned counter does not wrap inside it.
  for (UINTN Formset = SETUP_FORMSET_COUNT; Formset-- > 0;) {
    const UINT8 *Array = SetupPages::SetupFormsetTable[Formset].IfrPackages;
    UINT32 Length = 0;
    // The first four bytes of the array hold its length. They are copied out because a byte array
    // need not be aligned for a UINT32.
    std::memcpy(&Length, Array, sizeof Length);
    auto Parsed = hii::ParsePackageArray(std::span<const UINT8>(Array, Length));
    ASSERT_TRUE(Parsed) << Parsed.Error().ToString();
    for (const hii::FormSet *Set : Parsed->FormSets()) {
      for (const hii::VarStore &V : Set->VarStores) {
        Stores.push_back({std::u16string(V.Name.begin(), V.Name.end()), V.Guid});
        // Creates every variable in its declared size, since a missing one would be answered with
        // EFI_NOT_FOUND. A varstore declared by several formsets is simply written again.
        Put(Stores.back().Name, V.Guid, Bytes(V.Size, 0x5A));
      }
    }
  }
  // Guards the loops below against passing because the parser found few varstores or none.
  ASSERT_GT(Stores.size(), 100u);
  // Run twice with the same expectations, before and after the driver has noted the spans. A span
  // that is too short would lose a varstore in the second run only.
  const auto ServeAll = [&](const char *When) {
    SCOPED_TRACE(When);
    for (const Store &S : Stores) {
      SCOPED_TRACE(std::string(S.Name.begin(), S.Name.end()));
      std::u16string Results;
      // Hdr gives the Advanced formset's path for every store, also for those that only another
      // formset declares. The lookup must therefore search all formsets, not just the one called.
      EXPECT_STATUS(EFI_SUCCESS, Extract(Hdr(S.Guid, S.Name) + Block(0, 1), &Results));
      EXPECT_EQ(Hdr(S.Guid, S.Name) + Block(0, 1, Bytes{0x5A}), Results);
    }
  };
  ServeAll("walks from the start");
  // A name no formset declares: the walk goes through every array.
  Put(u"ZY_Secret", gSetupVariableGuid, {1});
  // A name found early ends the search early. Only a name that is nowhere forces a complete walk
  // of each array, after which each span must be marked as known.
  EXPECT_STATUS(EFI_NOT_FOUND, Extract(Hdr(gSetupVariableGuid, u"ZY_Secret") + Block(0, 1)));
  for (UINTN Formset = 0; Formset < SETUP_FORMSET_COUNT; Formset++) {
    EXPECT_TRUE(SetupPages::gModule.VarStoreSpanKnown[Formset]) << "formset " << Formset;
  }
  ServeAll("walks of where the varstores lie");
  // The shorter walk must still end with a refusal when the name is not there.
  EXPECT_STATUS(EFI_NOT_FOUND, Extract(Hdr(gSetupVariableGuid, u"ZY_Secret") + Block(0, 1)));
}

struct FactoryCase {
  const char *Label;
  std::u16string Name;
  size_t Size;
  UINT8 Function;
  // False leaves the message without a receiver; the expected status is then
  // EFI_INVALID_PARAMETER.
  bool Handler;
  EFI_STATUS Status;
};
const FactoryCase kFactoryCases[] = {
    {"FactoryConfigAnswered", u"FactoryConfig", 500, FACTORY_DATA_WRITE_FACTORY_CONFIG, true, kHandlerStatus},
    {"BuildIdAnswered", u"BuildId", 112, FACTORY_DATA_WRITE_BUILD_ID, true, kHandlerStatus},
    {"FactoryConfigUnanswered", u"FactoryConfig", 500, FACTORY_DATA_WRITE_FACTORY_CONFIG, false,
     EFI_INVALID_PARAMETER},
    {"BuildIdUnanswered", u"BuildId", 112, FACTORY_DATA_WRITE_BUILD_ID, false, EFI_INVALID_PARAMETER},
};

void PrintTo(const FactoryCase &C, std::ostream *Stream) { *Stream << C.Label; }

class FactoryDataTest : public ConfigAccessTest, public ::testing::WithParamInterface<FactoryCase> {};

TEST_P(FactoryDataTest, TheMergedBufferGoesToTheSmmHandlerInsteadOfSetVariable) {
  const FactoryCase &C = GetParam();
  InstallSmm(C.Handler);
  // The new value replaces the first six bytes, the letters of "OLD", so the handler must see "NEW
  // TEXT". Seeing only "NEW" would mean that the block was sent without the rest of the variable.
  const Bytes Before = TextBytes(u"OLD TEXT", C.Size);
  Put(C.Name, gFactoryVariableGuid, Before);
  SetupPages::PendingSecurityOptionsCode = 1;

  EXPECT_STATUS(C.Status, Route(Hdr(gFactoryVariableGuid, C.Name) + Block(0, 6, Bytes{'N', 0, 'E', 0, 'W', 0})));
  // One exchange is expected even without a handler: the driver sends the message and learns only
  // from the unanswered status that it failed.
  ASSERT_EQ(1u, Smm().Exchanges().size());
  EXPECT_EQ(gFactoryDataCommGuid, Smm().Exchanges()[0].HeaderGuid);
  if (C.Handler) {
    ASSERT_EQ(1u, Factory.size());
    EXPECT_EQ(C.Function, Factory[0].Function);
    EXPECT_EQ(u"NEW TEXT", Factory[0].Text) << "the merged buffer is the string";
  }
  // The handler of this fixture only records the text. The variable therefore keeps its old bytes,
  // unless the driver itself also wrote it.
  EXPECT_EQ(Before, Data(C.Name, gFactoryVariableGuid)) << "written by the SMM side, not here";
  EXPECT_TRUE(Machine().Variables().WritesOf(C.Name).empty());
  EXPECT_EQ(C.Status == EFI_SUCCESS ? 0 : 1, SetupPages::PendingSecurityOptionsCode)
      << "applied only after a successful store";
}

// The labels are used unchanged as test names, so they must consist of letters, digits and
// underscores and be different from each other.
INSTANTIATE_TEST_SUITE_P(Names, FactoryDataTest, ::testing::ValuesIn(kFactoryCases),
                         [](const ::testing::TestParamInfo<FactoryCase> &Info) { return Info.param.Label; });

TEST_F(ConfigAccessTest, AVariableWithoutAZeroCharacterStillReachesSmmTerminated) {
  InstallSmm(true);
  for (const FactoryCase &C : kFactoryCases) {
    // Rows without a handler repeat the same variables and would record no text to compare.
    if (!C.Handler) {
      continue;
    }
    SCOPED_TRACE(C.Label);
    Factory.clear();
    // Fills the variable to its last byte, so a terminator can only come from the driver. Without
    // one the handler's string would run on past the buffer.
    Put(C.Name, gFactoryVariableGuid, Bytes(C.Size, 'A')); // u"\u4141..." without a terminator
    ASSERT_STATUS(kHandlerStatus, Route(Hdr(gFactoryVariableGuid, C.Name) + Block(0, 2, Bytes{'B', 'B'})));
    ASSERT_EQ(1u, Factory.size());
    ASSERT_TRUE(Factory[0].Text.has_value());
    // 500 bytes give 250 characters and 112 bytes give 56. The terminator must be added behind
    // them, not in place of the last character.
    std::u16string Expected(C.Size / 2, u'\x4141');
    Expected[0] = u'\x4242';
    EXPECT_EQ(Expected, *Factory[0].Text) << "the variable's characters and nothing past them";
  }
}

TEST_F(ConfigAccessTest, AFactoryConfigWriteRefreshesTheBrowsersTpmOptionsAndZyCpr) {
  // The pass without SMM has to come first, because nothing here removes SMM again once it is
  // installed.
  for (bool Handler : {false, true}) {
    SCOPED_TRACE(Handler ? "answered" : "unanswered");
    if (Handler) {
      InstallSmm(true);
    }
    Put(u"FactoryConfig", gFactoryVariableGuid, Bytes(500, 0));
    Put(u"TpmOptions", gSetupVariableGuid, {1, 1, 1, 1});
    Put(u"ZyCpr", gSetupVariableGuid, {9, 9, 9});
    host::FormBrowser &Browser = Hii().Browser();
    ASSERT_STATUS(EFI_SUCCESS, Browser.Open(Records()[SetupFormsetSecurity].HiiHandle, &SecurityFormsetGuid));
    ASSERT_EQ((Bytes{1, 1, 1, 1}), Browser.EditBuffer(gSetupVariableGuid, u"TpmOptions"));

    // Another driver changed TpmOptions underneath the open browser.
    Put(u"TpmOptions", gSetupVariableGuid, {0, 1, 2, 0});
    // The reads made while opening the page would otherwise satisfy the ZyCpr check below.
    Machine().Variables().ClearLogs();
    // The status is left unchecked on purpose, as it differs between the two passes. The refresh
    // must happen in both.
    Route(Hdr(gFactoryVariableGuid, u"FactoryConfig") + Block(0, 2, Bytes{'F', 0}));
    EXPECT_EQ((Bytes{0, 1, 2, 0}), Browser.EditBuffer(gSetupVariableGuid, u"TpmOptions"))
        << "whatever the manufacturing-data status";
    // Checked only by the read: the refresh must at least fetch the variable again, while the
    // browser's copy of it is not compared here.
    EXPECT_GT(ReadsOf(u"ZyCpr"), 0u);
    EXPECT_TRUE(Machine().Variables().WriteLog().empty());
    Browser.Close();
  }

  // Neither refresh without a change.
  Put(u"FactoryConfig", gFactoryVariableGuid, TextBytes(u"F", 500));
  Machine().Variables().ClearLogs();
  // The stored text already begins with 'F', so the merged buffer is unchanged and neither
  // variable may be read.
  Route(Hdr(gFactoryVariableGuid, u"FactoryConfig") + Block(0, 2, Bytes{'F', 0}));
  EXPECT_EQ(0u, ReadsOf(u"TpmOptions") + ReadsOf(u"ZyCpr"));
}

// The code left by a password change reaches the refresh as it was, once,
// after the first save that succeeds; a failed save hands nothing over.
TEST_F(ConfigAccessTest, ThePendingCodeReachesTheRefreshAfterASuccessfulSave) {
  Put(u"ZY_BootOptions", gSetupVariableGuid, {0, 0, 0, 0, 0, 0});
  const std::u16string Header = Hdr(gSetupVariableGuid, u"ZY_BootOptions");
  // Each code also serves as the value written to byte 0. It differs from the one left by the
  // previous pass, so the first two calls of a pass really try to write.
  for (const UINT8 Code : {UINT8(1), UINT8(2), UINT8(0xFF)}) {
    SCOPED_TRACE(int(Code));
    RefreshedSecurityOptionsCodes().clear();
    SetupPages::PendingSecurityOptionsCode = Code;
    // The last argument limits the failure to one write, so the identical call further down gets
    // through.
    Machine().Variables().FailSetVariable(u"ZY_BootOptions", EFI_WRITE_PROTECTED, gSetupVariableGuid, 1);
    EXPECT_STATUS(EFI_WRITE_PROTECTED, Route(Header + Block(0, 1, Bytes{Code})));
    // The recorder has to stay empty at this point; a refresh before the write would already show
    // here although the save failed.
    EXPECT_TRUE(RefreshedSecurityOptionsCodes().empty());

    EXPECT_STATUS(EFI_SUCCESS, Route(Header + Block(0, 1, Bytes{Code})));
    EXPECT_EQ(std::vector<UINT8>{Code}, RefreshedSecurityOptionsCodes());
    EXPECT_EQ(0, SetupPages::PendingSecurityOptionsCode);
    // The value is now unchanged and the code is 0, so this save succeeds without a second
    // refresh.
    EXPECT_STATUS(EFI_SUCCESS, Route(Header + Block(0, 1, Bytes{Code})));
    EXPECT_EQ(std::vector<UINT8>{Code}, RefreshedSecurityOptionsCodes()) << "nothing pending any more";
  }
}

// Without the routing protocol neither member can convert a string: nothing
// is read, written or allocated, and Progress stays at the start.
TEST_F(ConfigAccessTest, WithoutTheRoutingProtocolBothMembersAreNotReady) {
  Put(u"ZY_BootOptions", gSetupVariableGuid, {1, 2, 3, 4, 5, 6});
  const std::u16string Request = Hdr(gSetupVariableGuid, u"ZY_BootOptions") + Block(0, 6);
  const std::u16string Configuration = Hdr(gSetupVariableGuid, u"ZY_BootOptions") + Block(0, 1, Bytes{9});
  // Cleared only after the driver has started and the strings are built. The instance is called
  // directly below, past the host's own routing protocol, which still exists.
  SetupPages::gModule.HiiConfigRouting = nullptr;
  SetupPages::PendingSecurityOptionsCode = 1;
  Machine().Variables().ClearLogs();
  // Counts requests, not live blocks, so even an allocation that is freed again before returning
  // would be noticed.
  const uint64_t Requests = Machine().Memory().RequestCount();

  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  EXPECT_STATUS(EFI_NOT_READY, Instance()->ExtractConfig(Instance(), Request.c_str(), &Progress, &Results));
  // Progress at the first character tells the caller that no part of the string was processed.
  EXPECT_EQ(Request.c_str(), Progress);
  EXPECT_EQ(nullptr, Results);
  EXPECT_STATUS(EFI_NOT_READY, Instance()->RouteConfig(Instance(), Configuration.c_str(), &Progress));
  EXPECT_EQ(Configuration.c_str(), Progress);
  EXPECT_TRUE(Machine().Variables().ReadLog().empty());
  EXPECT_TRUE(Machine().Variables().WriteLog().empty());
  EXPECT_EQ(Requests, Machine().Memory().RequestCount());
  EXPECT_EQ(1, SetupPages::PendingSecurityOptionsCode);
  EXPECT_TRUE(RefreshedSecurityOptionsCodes().empty());
}

TEST_F(ConfigAccessTest, AFailedWriteIsReturnedAndLeavesTheCodePending) {
  Put(u"ZY_BootOptions", gSetupVariableGuid, {0, 0, 0, 0, 0, 0});
  // No count is given here, so the failure stays until ClearFailures removes it.
  Machine().Variables().FailSetVariable(u"ZY_BootOptions", EFI_WRITE_PROTECTED);
  SetupPages::PendingSecurityOptionsCode = 1;
  EXPECT_STATUS(EFI_WRITE_PROTECTED, Route(Hdr(gSetupVariableGuid, u"ZY_BootOptions") + Block(0, 1, Bytes{1})));
  EXPECT_EQ(1, SetupPages::PendingSecurityOptionsCode);

  Machine().Variables().ClearFailures();
  // The same configuration again. It still differs from the stored byte because the first attempt
  // changed nothing, so this one really writes.
  EXPECT_STATUS(EFI_SUCCESS, Route(Hdr(gSetupVariableGuid, u"ZY_BootOptions") + Block(0, 1, Bytes{1})));
  EXPECT_EQ(0, SetupPages::PendingSecurityOptionsCode) << "the next successful save applies it";
}

TEST_F(ConfigAccessTest, ConfigurationsTheRoutingProtocolRefusesWriteNothing) {
  const Bytes Before = {1, 2, 3, 4, 5, 6};
  Put(u"ZY_BootOptions", gSetupVariableGuid, Before);
  const std::u16string H = Hdr(gSetupVariableGuid, u"ZY_BootOptions");
  struct Case {
    const char *Label;
    std::u16string Configuration;
    EFI_STATUS Status;
  };
  const Case Cases[] = {
      {"a block past the variable", H + Block(0, 1, Bytes{9}) + Block(5, 2, Bytes{9, 9}), EFI_BUFFER_TOO_SMALL},
      {"a block without VALUE", H + Block(0, 1), EFI_INVALID_PARAMETER},
      {"a header alone", H, EFI_INVALID_PARAMETER},
  };
  // The first case puts a valid block before one that covers bytes 5 and 6 of a six-byte variable.
  // The variable must keep its old bytes, so nothing may be stored until the whole string has been
  // converted.
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Label);
    EFI_STRING Progress = nullptr;
    EXPECT_STATUS(C.Status, Instance()->RouteConfig(Instance(), C.Configuration.c_str(), &Progress));
    EXPECT_NE(nullptr, Progress);
    EXPECT_EQ(Before, Data(u"ZY_BootOptions", gSetupVariableGuid));
  }
  EXPECT_TRUE(Machine().Variables().WriteLog().empty());

  EFI_STRING Progress = reinterpret_cast<EFI_STRING>(uintptr_t(8));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Instance()->RouteConfig(Instance(), nullptr, &Progress));
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Instance()->RouteConfig(Instance(), H.c_str(), nullptr));
  // Ends right after the GUID digits, so it already fails in the header parser.
  const std::u16string Short = u"GUID=" + kG;
  EXPECT_STATUS(EFI_INVALID_PARAMETER, Instance()->RouteConfig(Instance(), Short.c_str(), &Progress));
  EXPECT_EQ(Short.c_str(), Progress) << "a failure before the routing protocol leaves Progress at the start";
}

// The remote diagnostics settings hold the upload password: the driver's
// copies of a varstore are zeroed before they are freed, reading it and
// saving it. (The answer of ExtractConfig is the browser's to wipe.)
TEST_F(ConfigAccessTest, NoCopyOfAVarStoreIsFreedUnwiped) {
  constexpr std::u16string_view kPassword = u"Settings-Upl0ad-Secret";
  constexpr size_t kSize = 2053;
  // An odd offset, so the characters are not aligned; this is why the text is copied in with
  // memcpy. Its 44 bytes end well before the 2053 of the variable.
  constexpr size_t kPasswordOffset = 0x603;
  Bytes Settings(kSize, 0);
  std::memcpy(Settings.data() + kPasswordOffset, kPassword.data(), kPassword.size() * sizeof(char16_t));
  Put(u"ZyRemoteDiagnosticsSettings", gSetupVariableGuid, Settings);
  const std::u16string Header = Hdr(gSetupVariableGuid, u"ZyRemoteDiagnosticsSettings");
  Machine().Memory().ForgetFreedBuffers(); // the entry's package lists: no secret, much to search

  EFI_STRING Progress = nullptr;
  EFI_STRING Results = nullptr;
  // The request string is a temporary that ends with this statement. Progress then points into
  // released storage and must not be read afterwards.
  ASSERT_STATUS(EFI_SUCCESS, Instance()->ExtractConfig(Instance(), (Header + Block(0, kSize)).c_str(), &Progress,
                                                       &Results));
  ASSERT_NE(nullptr, Results);
  // The answer holds the password as hex digits and belongs to this test. Wiping it first keeps
  // the search below to the buffers the driver freed; the + 1 covers the terminator.
  std::memset(Results, 0, (std::u16string_view(Results).size() + 1) * sizeof(CHAR16));
  FreePool(Results);
  EXPECT_EQ("", FreedSecretForm(kPassword)) << "reading";

  // Changes one byte away from the password. The configuration string does not contain it, but the
  // driver's merged copies of the variable do.
  ASSERT_STATUS(EFI_SUCCESS, Instance()->RouteConfig(Instance(), (Header + Block(0x401, 1, Bytes{1})).c_str(),
                                                     &Progress));
  Settings[0x401] = 1;
  EXPECT_EQ(Settings, Data(u"ZyRemoteDiagnosticsSettings", gSetupVariableGuid));
  EXPECT_EQ("", FreedSecretForm(kPassword)) << "saving";
}

// Every allocation of a call failing in turn: the call fails or succeeds,
// the variable holds either its old or its new bytes, nothing stays allocated.
TEST_F(ConfigAccessTest, EachAllocationFailingLeavesNothingBehind) {
  const Bytes Old = {1, 2, 3, 4, 5, 6};
  const Bytes New = {1, 2, 3, 4, 5, 7};
  const std::u16string Configuration = Hdr(gSetupVariableGuid, u"ZY_BootOptions") + Block(5, 1, Bytes{7});
  const std::u16string Request = Hdr(gSetupVariableGuid, u"ZY_BootOptions") + Block(0, 6);

  Put(u"ZY_BootOptions", gSetupVariableGuid, Old);
  const uint64_t First = Machine().Memory().RequestCount();
  EFI_STRING Progress = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Instance()->RouteConfig(Instance(), Configuration.c_str(), &Progress));
  // A run without failures counts the requests, which sets the upper bound of the loop and spares
  // the test a fixed number. The lower bound ensures that the loop covers the three known buffers.
  const uint64_t RouteRequests = Machine().Memory().RequestCount() - First;
  ASSERT_GE(RouteRequests, 3u) << "name, buffer, copy";

  for (uint64_t N = 1; N <= RouteRequests; N++) {
    SCOPED_TRACE("RouteConfig, allocation " + std::to_string(N));
    // Restored in each pass, because after a successful one the value would count as unchanged and
    // the call would take a shorter path with fewer allocations.
    Put(u"ZY_BootOptions", gSetupVariableGuid, Old);
    Machine().Memory().FailNthAllocation(N);
    const EFI_STATUS Status = Instance()->RouteConfig(Instance(), Configuration.c_str(), &Progress);
    // Disarmed before the checks, so that a failure the call did not use up cannot hit an
    // allocation made by the test itself.
    Machine().Memory().ClearAllocationFailures();
    // Success is allowed, since an allocation may belong to a step after the write whose failure
    // is not reported. What is ruled out is an error with new bytes stored, or success with the
    // old ones.
    EXPECT_EQ(EFI_ERROR(Status) ? Old : New, Data(u"ZY_BootOptions", gSetupVariableGuid));
    EXPECT_TRUE(Machine().Memory().LiveAllocations().empty());
  }

  const uint64_t Before = Machine().Memory().RequestCount();
  EFI_STRING Results = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Instance()->ExtractConfig(Instance(), Request.c_str(), &Progress, &Results));
  FreePool(Results);
  const uint64_t ExtractRequests = Machine().Memory().RequestCount() - Before;
  for (uint64_t N = 1; N <= ExtractRequests; N++) {
    SCOPED_TRACE("ExtractConfig, allocation " + std::to_string(N));
    Machine().Memory().FailNthAllocation(N);
    // Reset so that the check for NULL below is not looking at the pointer freed earlier.
    Results = nullptr;
    const EFI_STATUS Status = Instance()->ExtractConfig(Instance(), Request.c_str(), &Progress, &Results);
    Machine().Memory().ClearAllocationFailures();
    // Stricter than for RouteConfig: each allocation is needed for the answer, so losing any one
    // of them must fail the call and hand out no partial result.
    EXPECT_TRUE(EFI_ERROR(Status));
    EXPECT_EQ(nullptr, Results);
    EXPECT_TRUE(Machine().Memory().LiveAllocations().empty());
  }
}

} // namespace
} // namespace setuptest
