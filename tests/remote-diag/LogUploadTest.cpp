// The logs of a run: the upload URL with the login percent-encoded into it,
// each log's remote name from the machine's SMBIOS system record and the
// clock, the lists of an interactive and an unattended run, the transfer
// engine's upload mode, and the password never left in freed memory in any
// encoding.
#include "MachineTest.h"

#include "MemoryVolume.h"
#include "NetworkTransferHost.h"
#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"
#include "run/upload/LogUpload.h"
#include "settings/RemoteDiagSettings.h"

#include <host/Smbios.h>
#include <host/SmbiosTable.h>

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>

#include <RemoteDiagBuildSettings.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace RemoteDiag;
using ramdisk::FileOperation;

namespace {

std::vector<uint8_t> Bytes(const std::string &Text) {
  return std::vector<uint8_t>(Text.begin(), Text.end());
}

void Put(CHAR16 *Field, const std::u16string &Text) {
  std::memset(Field, 0, SETTINGS_STRING_CHARS * sizeof(CHAR16));
  std::memcpy(Field, Text.c_str(), Text.size() * sizeof(CHAR16));
}

REMOTE_DIAG_SETTINGS Settings(const std::u16string &Url, const std::u16string &User = u"",
                              const std::u16string &Password = u"") {
  REMOTE_DIAG_SETTINGS S;
  std::memset(&S, 0, sizeof S);
  Put(S.UploadUrl, Url);
  Put(S.UploadUsername, User);
  Put(S.UploadPassword, Password);
  return S;
}

// The system record (type 1) with the serial number at 07h and the SKU
// number at 19h.
host::SmbiosRecord SystemRecord(std::string_view Serial, std::string_view Sku, uint8_t Length = 0x1B) {
  host::SmbiosRecord R(1, 0x0001, Length);
  R.String(0x04, "ZY").String(0x05, "Desktop 9");
  if (!Serial.empty()) {
    R.String(0x07, Serial);
  }
  if (!Sku.empty() && Length > 0x19) {
    R.String(0x19, Sku);
  }
  return R;
}

class LogUploadTest : public MachineTest {
protected:
  void SetUp() override {
    MachineTest::SetUp();
    gModule = {};
    Machine().Rtc().Set(2024, 5, 6, 10, 11, 12);
    Smbios = &host::InstallSmbios(Machine());
    Smbios->SetTable(host::SmbiosTableOf({SystemRecord("SN12345678", "SKU99")}));
    StartModule(ImageHandle, ST);
  }

  // BuildUploadUrl's answer as text ("(none)" without a URL), its buffer
  // zeroed and freed as the run does.
  std::string Url(const REMOTE_DIAG_SETTINGS &S, EFI_STATUS Expected = EFI_SUCCESS) {
    CHAR8 *Raw = nullptr;
    EXPECT_STATUS(Expected, BuildUploadUrl(&S, &Raw));
    if (Raw == nullptr) {
      return "(none)";
    }
    std::string Text(Raw);
    SecureZeroMem(Raw, Text.size() + 1);
    FreePool(Raw);
    return Text;
  }

  EFI_STATUS Upload(const char *To) { return UploadLogs(Volume->FileSystem(), To, nullptr); }

  host::SmbiosServices *Smbios = nullptr;
  transfer::NetworkTransferHost &Engine = transfer::NetworkTransferHost::Install(Machine());
  void NewVolume() { Volume = std::make_unique<ramdisk::MemoryVolume>(); }

  std::unique_ptr<ramdisk::MemoryVolume> Volume = std::make_unique<ramdisk::MemoryVolume>();
};

// --- The remote names ----------------------------------------------------------------------------

TEST_F(LogUploadTest, AnInteractiveRunSendsTheLogsItFindsUnderTheMachinesName) {
  Volume->AddFile(u"SystemDiags.log", Bytes("the log"));
  ASSERT_STATUS(EFI_SUCCESS, Upload("https://logs.example.invalid/upload"));
  ASSERT_EQ(1u, Engine.Uploads.size()) << "the other two logs are skipped";
  EXPECT_EQ("SN12345678_SystemDiags.log_SKU99_2024-05-06T101112Z.log", Engine.Uploads[0].Name);
  EXPECT_EQ("https://logs.example.invalid/upload", Engine.Uploads[0].Url) << "not FTP: the URL unchanged";
  EXPECT_EQ(std::optional<UINT8>(NETWORK_TRANSFER_UPLOAD_URL_AS_IS), Engine.Uploads[0].Mode);
  EXPECT_EQ(Bytes("the log"), Engine.Uploads[0].Data);
  EXPECT_EQ(0u, Volume->OpenHandles());
}

TEST_F(LogUploadTest, EachListIsSentInOrderUnderItsRemoteNames) {
  const struct {
    const char *What;
    bool Unattended;
    std::vector<std::u16string> Files;
    std::vector<std::string> Sent;
  } Cases[] = {
      {"interactive: the HTML report carries the serial number",
       false,
       {u"SystemDiags-SN12345678.html", u"SystemDiagsCeeHistory.log", u"SystemDiags.log",
        u"SystemCheck.log" /* not in this list */},
       {"SN12345678_SystemDiags-SN12345678.html_SKU99_2024-05-06T101112Z.log",
        "SN12345678_SystemDiagsCeeHistory.log_SKU99_2024-05-06T101112Z.log",
        "SN12345678_SystemDiags.log_SKU99_2024-05-06T101112Z.log"}},
      {"unattended: the factory sheet from its folder",
       true,
       {u"Logs\\factory.csv", u"SystemDiagsCeeHistory.log", u"SystemDiags.log", u"SystemCheckDataCollect.log",
        u"SystemCheck.log"},
       {"SN12345678_factory.csv_SKU99_2024-05-06T101112Z.log",
        "SN12345678_SystemDiagsCeeHistory.log_SKU99_2024-05-06T101112Z.log",
        "SN12345678_SystemDiags.log_SKU99_2024-05-06T101112Z.log",
        "SN12345678_SystemCheckDataCollect.log_SKU99_2024-05-06T101112Z.log",
        "SN12345678_SystemCheck.log_SKU99_2024-05-06T101112Z.log"}},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    NewVolume();
    Engine.Uploads.clear();
    for (const std::u16string &File : C.Files) {
      Volume->AddFile(File, Bytes("x"));
    }
    gModule.UnattendedRun = C.Unattended;
    ASSERT_STATUS(EFI_SUCCESS, Upload("https://logs.example.invalid/upload"));
    std::vector<std::string> Sent;
    for (const auto &U : Engine.Uploads) {
      Sent.push_back(U.Name);
    }
    EXPECT_EQ(C.Sent, Sent);
  }
}

TEST_F(LogUploadTest, TheMachinesNumbersAndTheClockOrWhatStandsInForThem) {
  const struct {
    const char *What;
    std::vector<host::SmbiosRecord> Records;
    bool Clock;
    std::string Name;      // of SystemDiags.log
    std::u16string Report; // the interactive HTML report looked for
  } Cases[] = {
      {"a serial number of one space",
       {SystemRecord(" ", "SKU99")},
       true,
       "UNKNOWNSERIAL_SystemDiags.log_SKU99_2024-05-06T101112Z.log",
       u"SystemDiags-.html"},
      {"no SKU number in a short record",
       {SystemRecord("SN1", "SKU99", 0x19)},
       true,
       "SN1_SystemDiags.log_UNKNOWNSKU_2024-05-06T101112Z.log",
       u"SystemDiags-SN1.html"},
      {"an empty SKU number",
       {SystemRecord("SN1", "").String(0x19, "")},
       true,
       "SN1_SystemDiags.log_UNKNOWNSKU_2024-05-06T101112Z.log",
       u"SystemDiags-SN1.html"},
      {"a string number beyond the set",
       {SystemRecord("SN1", "").Byte(0x19, 9)},
       true,
       "SN1_SystemDiags.log_UNKNOWNSKU_2024-05-06T101112Z.log",
       u"SystemDiags-SN1.html"},
      {"no system record",
       {host::SmbiosRecord(0, 0x0000, 0x12)},
       true,
       "UNKNOWNSERIAL_SystemDiags.log_UNKNOWNSKU_2024-05-06T101112Z.log",
       u"SystemDiags-.html"},
      {"the clock cannot be read",
       {SystemRecord("SN1", "SKU1")},
       false,
       "SN1_SystemDiags.log_SKU1_NOTFOUND.log",
       u"SystemDiags-SN1.html"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    Smbios->SetTable(host::SmbiosTableOf(C.Records));
    Machine().Rtc().FailGetTime(C.Clock ? EFI_SUCCESS : EFI_DEVICE_ERROR);
    Engine.Uploads.clear();
    NewVolume();
    Volume->AddFile(u"SystemDiags.log", Bytes("log"));
    Volume->AddFile(C.Report, Bytes("report"));
    ASSERT_STATUS(EFI_SUCCESS, Upload("https://logs.example.invalid/upload"));
    ASSERT_EQ(2u, Engine.Uploads.size());
    EXPECT_EQ(Bytes("report"), Engine.Uploads[0].Data) << "the report under the serial number found";
    EXPECT_EQ(C.Name, Engine.Uploads[1].Name);
  }
  // Without SMBIOS at all.
  gModule.Smbios = nullptr;
  Machine().Rtc().FailGetTime(EFI_SUCCESS);
  CHAR8 *Base = nullptr;
  CHAR8 *Serial = reinterpret_cast<CHAR8 *>(1);
  ASSERT_STATUS(EFI_SUCCESS, BuildLogBaseName(&Base, &Serial));
  EXPECT_STREQ("UNKNOWNSERIAL_UNKNOWNSKU_2024-05-06T101112Z.log", Base);
  EXPECT_EQ(nullptr, Serial);
  FreePool(Base);
}

TEST_F(LogUploadTest, RemoteNamesArePercentEncoded) {
  Smbios->SetTable(host::SmbiosTableOf({SystemRecord("SN 1/2", "SKU#9")}));
  Volume->AddFile(u"SystemDiags.log", Bytes("log"));
  ASSERT_STATUS(EFI_SUCCESS, Upload("ftp://files.example.invalid/in"));
  ASSERT_EQ(1u, Engine.Uploads.size());
  EXPECT_EQ("SN%201%2F2_SystemDiags.log_SKU%239_2024-05-06T101112Z.log", Engine.Uploads[0].Name);
  EXPECT_EQ("ftp://files.example.invalid/in/SN%201%2F2_SystemDiags.log_SKU%239_2024-05-06T101112Z.log",
            Engine.Uploads[0].Url);
  EXPECT_EQ(std::optional<UINT8>(NETWORK_TRANSFER_UPLOAD_NAMED_FILE), Engine.Uploads[0].Mode);
}

// --- What ends the upload ------------------------------------------------------------------------

TEST_F(LogUploadTest, NoLogAtAllIsReported) {
  EXPECT_STATUS(REMOTE_DIAG_STATUS_NO_LOGS, Upload("https://logs.example.invalid/upload"));
  EXPECT_TRUE(Engine.Uploads.empty());
  EXPECT_EQ(0u, Volume->OpenHandles());
}

TEST_F(LogUploadTest, AnEmptyLogIsSentToo) {
  Volume->AddFile(u"SystemDiags.log", {});
  ASSERT_STATUS(EFI_SUCCESS, Upload("https://logs.example.invalid/upload"));
  ASSERT_EQ(1u, Engine.Uploads.size());
  EXPECT_TRUE(Engine.Uploads[0].Data.empty());
}

TEST_F(LogUploadTest, TheFirstFailureEndsTheUpload) {
  const struct {
    const char *What;
    FileOperation Operation; // a file-system failure
    EFI_STATUS Injected;
    unsigned Upload; // or the Nth upload failing
    EFI_STATUS Status;
    size_t Attempts; // uploads the engine saw
  } Cases[] = {
      {"the second upload fails", FileOperation::Flush, EFI_SUCCESS, 2, transfer::TRANSFER_STATUS_UNREACHABLE,
       2},
      {"the engine refuses the URL", FileOperation::Flush, EFI_SUCCESS, 1,
       NETWORK_TRANSFER_STATUS_INVALID_URL, 1},
      {"the second log reads short", FileOperation::Read, EFI_DEVICE_ERROR, 0, EFI_BAD_BUFFER_SIZE, 1},
      {"the second log cannot be sized", FileOperation::GetPosition, EFI_DEVICE_ERROR, 0, EFI_DEVICE_ERROR,
       1},
      {"the volume cannot be opened for the second", FileOperation::OpenVolume, EFI_NO_MEDIA, 0, EFI_NO_MEDIA,
       1},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    NewVolume();
    Engine.Uploads.clear();
    Engine.UploadFailures.clear();
    for (const char16_t *Name :
         {u"SystemDiags-SN12345678.html", u"SystemDiagsCeeHistory.log", u"SystemDiags.log"}) {
      Volume->AddFile(Name, Bytes("log"));
    }
    if (C.Upload != 0) {
      Engine.FailUpload(C.Status, C.Upload);
    } else {
      Volume->FailOperation(C.Operation, C.Injected, 2);
    }
    EXPECT_STATUS(C.Status, Upload("https://logs.example.invalid/upload"));
    EXPECT_EQ(C.Attempts, Engine.Uploads.size());
    EXPECT_EQ(0u, Volume->OpenHandles());
  }
  // A first log that cannot be read leaves nothing uploaded, and says why:
  // the application did write a log.
  NewVolume();
  Engine.Uploads.clear();
  Volume->AddFile(u"SystemDiags.log", Bytes("log"));
  Volume->FailOperation(FileOperation::Read, EFI_DEVICE_ERROR);
  EXPECT_STATUS(EFI_BAD_BUFFER_SIZE, Upload("https://logs.example.invalid/upload"));
  EXPECT_TRUE(Engine.Uploads.empty());
}

TEST_F(LogUploadTest, ReadWholeFileReadsAllOfItOrNothing) {
  Volume->AddFile(u"a.log", Bytes("abcdef"));
  EFI_FILE_PROTOCOL *Root = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, Volume->FileSystem()->OpenVolume(Volume->FileSystem(), &Root));
  VOID *Data = nullptr;
  UINTN Size = 0;
  ASSERT_STATUS(EFI_SUCCESS, ReadWholeFile(Root, u"a.log", &Data, &Size));
  EXPECT_EQ(Bytes("abcdef"),
            std::vector<uint8_t>(static_cast<uint8_t *>(Data), static_cast<uint8_t *>(Data) + Size));
  FreePool(Data);
  EXPECT_STATUS(EFI_NOT_FOUND, ReadWholeFile(Root, u"missing.log", &Data, &Size));
  EXPECT_EQ(nullptr, Data);
  Machine().Memory().FailNthAllocation(1);
  EXPECT_STATUS(EFI_OUT_OF_RESOURCES, ReadWholeFile(Root, u"a.log", &Data, &Size));
  EXPECT_EQ(1u, Volume->OpenHandles()) << "the root only: the file is closed after every failure";
  Root->Close(Root);
}

// --- The upload URL ------------------------------------------------------------------------------

TEST_F(LogUploadTest, TheLoginGoesIntoTheUrlPercentEncoded) {
  const struct {
    const char *What;
    std::u16string Url, User, Password;
    EFI_STATUS Status;
    std::string Expected;
  } Cases[] = {
      {"FTP without a user name: the anonymous login", u"ftp://host.invalid/dir", u"", u"", EFI_SUCCESS,
       "ftp://ftp:qvz@host.invalid/dir"},
      {"FTPS too", u"ftps://host.invalid/dir", u"", u"", EFI_SUCCESS, "ftps://ftp:qvz@host.invalid/dir"},
      {"HTTPS without a user name: no login", u"https://host.invalid/upload", u"", u"secret", EFI_SUCCESS,
       "https://host.invalid/upload"},
      {"a user and a password", u"https://host.invalid/upload", u"alice", u"pw", EFI_SUCCESS,
       "https://alice:pw@host.invalid/upload"},
      {"a user without a password: no colon", u"ftp://host.invalid/dir", u"alice", u"", EFI_SUCCESS,
       "ftp://alice@host.invalid/dir"},
      {"a space and an at sign", u"ftp://host.invalid/", u"al ice@corp", u"p@ss word", EFI_SUCCESS,
       "ftp://al%20ice%40corp:p%40ss%20word@host.invalid/"},
      {"reserved characters of the password", u"ftp://h.invalid/", u"u", u":/?#[]&=+%", EFI_SUCCESS,
       "ftp://u:%3A%2F%3F%23%5B%5D%26%3D%2B%25@h.invalid/"},
      {"letters beyond ASCII as UTF-8", u"ftp://h.invalid/", u"\u0141ukasz", u"\u00E9t\u00E9\u20AC",
       EFI_SUCCESS, "ftp://%C5%81ukasz:%C3%A9t%C3%A9%E2%82%AC@h.invalid/"},
      {"no scheme to put the login after", u"host.invalid/upload", u"alice", u"pw",
       REMOTE_DIAG_STATUS_BAD_UPLOAD_URL, "(none)"},
      {"a single slash after the scheme", u"ftp:/x", u"alice", u"pw", REMOTE_DIAG_STATUS_BAD_UPLOAD_URL,
       "(none)"},
      {"a URL that ends at its first slash", u"ftp:/", u"alice", u"", REMOTE_DIAG_STATUS_BAD_UPLOAD_URL,
       "(none)"},
      {"no login needs no scheme", u"host.invalid/upload", u"", u"", EFI_SUCCESS, "host.invalid/upload"},
      {"a mail URL", u"smtp://mail.invalid", u"alice", u"pw", UPLOAD_STATUS_MAIL_URL, "(none)"},
      {"a secure mail URL", u"smtps://mail.invalid", u"", u"", UPLOAD_STATUS_MAIL_URL, "(none)"},
      {"mail in capitals is another scheme", u"SMTP://mail.invalid/x", u"", u"", EFI_SUCCESS,
       "SMTP://mail.invalid/x"},
      {"a URL beyond ASCII", u"https://h\u00F6st.invalid/", u"", u"", REMOTE_DIAG_STATUS_BAD_UPLOAD_URL,
       "(none)"},
      {"a URL whose low bytes would make another one", u"https://a\u012Fb/", u"", u"",
       REMOTE_DIAG_STATUS_BAD_UPLOAD_URL, "(none)"},
  };
  for (const auto &C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(C.Expected, Url(Settings(C.Url, C.User, C.Password), C.Status));
  }
}

TEST_F(LogUploadTest, WithoutAUrlAnInteractiveRunSendsNothingAndAnUnattendedOneFails) {
  EXPECT_EQ("(none)", Url(Settings(u"")));
  gModule.UnattendedRun = TRUE;
  EXPECT_EQ("(none)", Url(Settings(u""), REMOTE_DIAG_STATUS_BAD_UPLOAD_URL));
  // A field that fills the record without a terminator is read as 255 characters.
  REMOTE_DIAG_SETTINGS S = Settings(u"");
  for (UINTN Index = 0; Index < SETTINGS_STRING_CHARS; ++Index) {
    const CHAR16 A = u'a';
    std::memcpy(reinterpret_cast<UINT8 *>(S.UploadUrl) + Index * 2, &A, 2);
  }
  EXPECT_EQ(std::string(255, 'a'), Url(S));
}

TEST_F(LogUploadTest, ThePasswordIsNeverLeftInFreedMemoryInAnyEncoding) {
  const std::u16string Password = u"Tr0ub4dor&3";
  Volume->AddFile(u"SystemDiags.log", Bytes("log"));
  Volume->AddFile(u"SystemDiagsCeeHistory.log", Bytes("history"));
  const REMOTE_DIAG_SETTINGS S = Settings(u"ftp://files.invalid/in", u"alice", Password);
  CHAR8 *Raw = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BuildUploadUrl(&S, &Raw));
  ASSERT_STATUS(EFI_SUCCESS, UploadLogs(Volume->FileSystem(), Raw, nullptr));
  ASSERT_EQ(2u, Engine.Uploads.size());
  EXPECT_NE(std::string::npos, Engine.Uploads[0].Url.find("alice:Tr0ub4dor%263@"))
      << "the engine gets the login";
  SecureZeroMem(Raw, AsciiStrSize(Raw));
  FreePool(Raw);
  EXPECT_EQ("", FreedSecretForm(Password));
  EXPECT_EQ("", FreedSecretForm(u"Tr0ub4dor%263")) << "nor its percent-encoded form";
  EXPECT_FALSE(Machine().WasEverFreedContaining(std::string_view("alice:Tr0ub4dor")));
  EXPECT_EQ(std::string::npos, host::Utf8(Machine().ConOut().Text16()).find("Tr0ub4dor")) << "never printed";
}

// --- The pieces ----------------------------------------------------------------------------------

TEST_F(LogUploadTest, PiecesOfNamesAndUrls) {
  auto Take = [](CHAR8 *Text) {
    std::string Out = Text == nullptr ? "(none)" : Text;
    FreePool(Text);
    return Out;
  };
  EXPECT_EQ("AZaz09-._~%20%25%2F%C3%A9", Take(PercentEncode("AZaz09-._~ %/\xC3\xA9")));
  EXPECT_EQ("", Take(PercentEncode("")));
  EXPECT_EQ("SystemDiags-SN1.html", Take(InsertSerial("SN1", "SystemDiags-.html")));
  EXPECT_EQ("a-SN1b-c", Take(InsertSerial("SN1", "a-b-c")));
  EXPECT_EQ("nodash", Take(InsertSerial("SN1", "nodash")));
  EXPECT_EQ("ftp://h/in/x.log", Take(JoinUrlPath("ftp://h/in", "x.log")));
  EXPECT_EQ(nullptr, JoinUrlPath(nullptr, "x"));
  EXPECT_EQ(nullptr, JoinUrlPath("x", nullptr));
  EXPECT_EQ("A_factory.csv_B_C.log", Take(RemoteLogName("A_B_C.log", "\\Logs\\factory.csv")));
  EXPECT_EQ("A_top.log_B_C.log", Take(RemoteLogName("A_B_C.log", "\\top.log")));
  EXPECT_EQ("NOSEP_x.log", Take(RemoteLogName("NOSEP", "x.log")));
  EXPECT_TRUE(IsSmtpUrl("smtp://x") && IsSmtpUrl("smtps://x") && !IsSmtpUrl("Smtp://x") &&
              !IsSmtpUrl("smtp:/x"));
  EXPECT_TRUE(IsFtpUrl("ftp://x") && IsFtpUrl("ftps://x") && !IsFtpUrl("FTP://x") && !IsFtpUrl("sftp://x"));
  EXPECT_EQ(nullptr, InsertCredentials(u"ftp://h/", u"", u"pw"));
  EXPECT_EQ(nullptr, InsertCredentials(u"ftp://h/", nullptr, u"pw"));
  EXPECT_EQ(nullptr, InsertCredentials(u"nothing", u"u", u"pw"));
  EXPECT_EQ(u"ftp://u@", host::testing::TakePoolText(InsertCredentials(u"ftp://", u"u", nullptr)));
}

TEST_F(LogUploadTest, EachAllocationThatFailsEndsTheUploadWithNothingLeaked) {
  Volume->AddFile(u"SystemDiags-SN12345678.html", Bytes("report"));
  Volume->AddFile(u"SystemDiags.log", Bytes("log"));
  const REMOTE_DIAG_SETTINGS S = Settings(u"ftp://files.invalid/in", u"alice", u"pw");
  const uint64_t Before = Machine().Memory().RequestCount();
  CHAR8 *Raw = nullptr;
  ASSERT_STATUS(EFI_SUCCESS, BuildUploadUrl(&S, &Raw));
  ASSERT_STATUS(EFI_SUCCESS, UploadLogs(Volume->FileSystem(), Raw, nullptr));
  FreePool(Raw);
  const uint64_t Requests = Machine().Memory().RequestCount() - Before;
  for (uint64_t Failing = 1; Failing <= Requests; ++Failing) {
    SCOPED_TRACE(Failing);
    Machine().Memory().FailNthAllocation(Failing);
    Raw = nullptr;
    EFI_STATUS Status = BuildUploadUrl(&S, &Raw);
    if (!EFI_ERROR(Status)) {
      Status = UploadLogs(Volume->FileSystem(), Raw, nullptr);
      FreePool(Raw);
    }
    Machine().Memory().ClearAllocationFailures();
    // Want of memory is reported as such, never as a bad URL or missing logs.
    EXPECT_STATUS(EFI_OUT_OF_RESOURCES, Status);
    EXPECT_EQ(0u, Volume->OpenHandles());
  }
}

} // namespace
