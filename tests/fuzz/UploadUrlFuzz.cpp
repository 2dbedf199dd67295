// libFuzzer target: RemoteDiagDxe's upload URL from the settings record
// (BuildUploadUrl, with the login percent-encoded into it) and the pieces of
// the remote log names (PercentEncode, InsertSerial, RemoteLogName).
//
// Input: byte 0 the run's kind (bit 0: unattended); bytes 1-5 the lengths of
// the upload URL, the user name and the password (UCS-2 characters, at most
// 255 each), of a serial number and of a log name (bytes); then their
// contents in that order (UTF-16LE for the first three), zero-padded. The
// password gets two control characters in front, which nothing else holds,
// so that any copy of it in freed memory is found. Besides the sanitizers,
// every input must give:
//   - the status and the URL of an independent reading of the rules
//     (empty URL, ASCII only, mail schemes, the login after "scheme://",
//     the anonymous FTP login of the build, UTF-8 and percent-encoding);
//   - no copy of the password, in UCS-2, UTF-8 or percent-encoded (as ASCII
//     or UCS-2), in any freed pool buffer once the URL is zeroed and freed;
//   - PercentEncode, InsertSerial and RemoteLogName as their independent
//     readings;
//   - no pool left allocated and no fault of the machine.
#include "FuzzChecks.h"

#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"
#include "run/upload/LogUpload.h"
#include "settings/RemoteDiagSettings.h"

#include <host/Machine.h>
#include <host/Text.h>

#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>

#include <RemoteDiagBuildSettings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

namespace {

using namespace RemoteDiag;

std::unique_ptr<host::Machine> gMachine;

void Start() {
  gMachine = std::make_unique<host::Machine>();
  const EFI_HANDLE Image = gMachine->NewImageHandle();
  if (EFI_ERROR(LibraryInitialize(Image, gMachine->SystemTable()))) {
    fuzz::Fail("the library did not start");
  }
  StartModule(Image, gMachine->SystemTable());
  gMachine->Memory().MarkAllLivePermanent();
}

std::string Encoded(const std::string &Bytes) {
  static const char *Hex = "0123456789ABCDEF";
  std::string Out;
  for (unsigned char C : Bytes) {
    if (std::isalnum(C) != 0 && C < 0x80) {
      Out += char(C);
    } else if (C == '-' || C == '.' || C == '_' || C == '~') {
      Out += char(C);
    } else {
      Out += '%';
      Out += Hex[C >> 4];
      Out += Hex[C & 15];
    }
  }
  return Out;
}

// Every UCS-2 unit as its UTF-8 bytes (a lone surrogate too, as three bytes).
std::string Utf8Units(const std::u16string &Text) {
  std::string Out;
  for (char16_t U : Text) {
    if (U < 0x80) {
      Out += char(U);
    } else if (U < 0x800) {
      Out += char(0xC0 | (U >> 6));
      Out += char(0x80 | (U & 0x3F));
    } else {
      Out += char(0xE0 | (U >> 12));
      Out += char(0x80 | ((U >> 6) & 0x3F));
      Out += char(0x80 | (U & 0x3F));
    }
  }
  return Out;
}

struct Expected {
  EFI_STATUS Status;
  std::optional<std::string> Url;
};

Expected Oracle(const std::u16string &Url, const std::u16string &User, const std::u16string &Password,
                bool Unattended) {
  if (Url.empty()) {
    return {Unattended ? REMOTE_DIAG_STATUS_BAD_UPLOAD_URL : EFI_SUCCESS, std::nullopt};
  }
  std::string Ascii;
  for (char16_t C : Url) {
    if (C > 0x7F) {
      return {REMOTE_DIAG_STATUS_BAD_UPLOAD_URL, std::nullopt};
    }
    Ascii += char(C);
  }
  if (Ascii.rfind("smtp://", 0) == 0 || Ascii.rfind("smtps://", 0) == 0) {
    return {UPLOAD_STATUS_MAIL_URL, std::nullopt};
  }
  std::optional<std::string> Login;
  if (!User.empty()) {
    Login = Encoded(Utf8Units(User));
    if (!Password.empty()) {
      *Login += ":" + Encoded(Utf8Units(Password));
    }
  } else if (Ascii.rfind("ftp://", 0) == 0 || Ascii.rfind("ftps://", 0) == 0) {
    Login = Encoded(host::Utf8(ANONYMOUS_FTP_USER)) + ":" + Encoded(host::Utf8(ANONYMOUS_FTP_PASSWORD));
  }
  if (!Login) {
    return {EFI_SUCCESS, Ascii};
  }
  const size_t Slash = Ascii.find('/');
  if (Slash == std::string::npos || Slash == 0 || Slash + 1 >= Ascii.size() || Ascii[Slash - 1] != ':' ||
      Ascii[Slash + 1] != '/') {
    return {REMOTE_DIAG_STATUS_BAD_UPLOAD_URL, std::nullopt};
  }
  return {EFI_SUCCESS, Ascii.substr(0, Slash + 2) + *Login + "@" + Ascii.substr(Slash + 2)};
}

std::string Take(CHAR8 *Text) {
  fuzz::Expect(Text != nullptr, "no string with memory to spare");
  std::string Out(Text);
  FreePool(Text);
  return Out;
}

std::u16string Field(const uint8_t *Data, size_t Units) {
  std::u16string Text(Units, u'\0');
  std::memcpy(Text.data(), Data, Units * 2);
  return Text.substr(0, Text.find(u'\0'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (gMachine == nullptr) {
    Start();
  }
  if (Size < 6) {
    return 0;
  }
  host::Machine &M = *gMachine;
  const size_t Lengths[5] = {Data[1], Data[2], Data[3], Data[4], Data[5]};
  std::string Rest(reinterpret_cast<const char *>(Data + 6), Size - 6);
  Rest.resize(2 * (Lengths[0] + Lengths[1] + Lengths[2]) + Lengths[3] + Lengths[4], '\0');
  const uint8_t *Cursor = reinterpret_cast<const uint8_t *>(Rest.data());
  const std::u16string Url = Field(Cursor, std::min<size_t>(Lengths[0], 255));
  Cursor += 2 * Lengths[0];
  const std::u16string User = Field(Cursor, std::min<size_t>(Lengths[1], 255));
  Cursor += 2 * Lengths[1];
  const std::u16string Password =
      std::u16string(u"\x01\x02") + Field(Cursor, std::min<size_t>(Lengths[2], 253));
  Cursor += 2 * Lengths[2];
  std::string Serial(reinterpret_cast<const char *>(Cursor), Lengths[3]);
  Serial = Serial.substr(0, Serial.find('\0'));
  Cursor += Lengths[3];
  std::string Log(reinterpret_cast<const char *>(Cursor), Lengths[4]);
  Log = Log.substr(0, Log.find('\0'));

  // The URL.
  gModule.UnattendedRun = (Data[0] & 1) != 0;
  REMOTE_DIAG_SETTINGS Settings;
  std::memset(&Settings, 0, sizeof Settings);
  std::memcpy(reinterpret_cast<uint8_t *>(Settings.UploadUrl), Url.data(), Url.size() * 2);
  std::memcpy(reinterpret_cast<uint8_t *>(Settings.UploadUsername), User.data(), User.size() * 2);
  std::memcpy(reinterpret_cast<uint8_t *>(Settings.UploadPassword), Password.data(), Password.size() * 2);
  CHAR8 *Built = nullptr;
  const EFI_STATUS Status = BuildUploadUrl(&Settings, &Built);
  const Expected E = Oracle(Url, User, Password, gModule.UnattendedRun != FALSE);
  fuzz::Expect(Status == E.Status, "another status than the rules give");
  fuzz::Expect((Built != nullptr) == E.Url.has_value() && (Built == nullptr || std::string(Built) == *E.Url),
               "another URL than the rules give");
  if (Built != nullptr) {
    SecureZeroMem(Built, std::strlen(Built) + 1);
    FreePool(Built);
  }
  const std::string Ucs2(reinterpret_cast<const char *>(Password.data()), Password.size() * 2);
  const std::string PercentAscii = Encoded(Utf8Units(Password));
  std::string PercentUcs2;
  for (char C : PercentAscii) {
    PercentUcs2 += C;
    PercentUcs2 += '\0';
  }
  for (const std::string &Form : {Ucs2, Utf8Units(Password), PercentAscii, PercentUcs2}) {
    fuzz::Expect(!M.Memory().WasEverFreedContaining(Form), "the password was freed without being zeroed");
  }

  // The pieces of the remote names.
  fuzz::Expect(Take(PercentEncode(Serial.c_str())) == Encoded(Serial), "PercentEncode differs");
  const std::string Template = "SystemDiags-.html";
  fuzz::Expect(Take(InsertSerial(Serial.c_str(), Template.c_str())) == "SystemDiags-" + Serial + ".html",
               "InsertSerial differs");
  const std::string Base = Serial + "_SKU_2024-05-06T101112Z.log";
  std::string Name = Log;
  if (!Name.empty() && Name[0] == '\\') {
    const size_t Second = Name.find('\\', 1);
    Name = Second == std::string::npos ? Name.substr(1) : Name.substr(Second + 1);
  }
  const size_t Underscore = Base.find('_');
  fuzz::Expect(Take(RemoteLogName(Base.c_str(), Log.c_str())) ==
                   Base.substr(0, Underscore) + "_" + Name + Base.substr(Underscore),
               "RemoteLogName differs");

  fuzz::ExpectMachineClean(M);
  return 0;
}
