// The upload URL of a run: the configured URL with the login put into it,
// every buffer that held the password (or a URL with it) zeroed before it is
// freed.
#include "run/upload/LogUpload.h"

#include "entry/RemoteDiagModule.h"
#include "last-execution/LastExecution.h"

#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/ScopedPool.h>

#include <RemoteDiagBuildSettings.h>

namespace RemoteDiag {

namespace {

BOOLEAN StartsWith(const CHAR8 *Text, const CHAR8 *Prefix) {
  const UINTN Length = AsciiStrLen(Prefix);
  return Text != nullptr && AsciiStrnCmp(Text, Prefix, Length) == 0;
}

BOOLEAN IsUnreserved(UINT8 Byte) {
  return (Byte >= 'A' && Byte <= 'Z') || (Byte >= 'a' && Byte <= 'z') || (Byte >= '0' && Byte <= '9') ||
         Byte == '-' || Byte == '.' || Byte == '_' || Byte == '~';
}

// The bytes of a CHAR16 text as ASCII, in a new pool string of Length + 1
// bytes; NULL when a character is beyond ASCII (it has no byte in a URL) or
// the string cannot be allocated. *Size is the buffer's size.
CHAR8 *AsciiOf(const CHAR16 *Text, UINTN Length, UINTN *Size) {
  auto *Ascii = static_cast<CHAR8 *>(AllocatePool(Length + 1));
  if (Ascii == nullptr) {
    return nullptr;
  }
  for (UINTN Index = 0; Index < Length; ++Index) {
    if (Text[Index] > 0x7F) {
      SecureZeroMem(Ascii, Length + 1);
      FreePool(Ascii);
      return nullptr;
    }
    Ascii[Index] = CHAR8(Text[Index]);
  }
  Ascii[Length] = '\0';
  *Size = Length + 1;
  return Ascii;
}

// A CHAR16 field of the packed settings record, terminated, in Out
// (SETTINGS_STRING_CHARS characters).
VOID CopyField(CHAR16 *Out, const CHAR16 *Field) {
  CopyMem(Out, Field, SETTINGS_STRING_CHARS * sizeof(CHAR16));
  Out[SETTINGS_STRING_CHARS - 1] = u'\0';
}

} // namespace

BOOLEAN IsSmtpUrl(const CHAR8 *Url) {
  return StartsWith(Url, "smtp://") || StartsWith(Url, "smtps://");
}

BOOLEAN IsFtpUrl(const CHAR8 *Url) {
  return StartsWith(Url, "ftp://") || StartsWith(Url, "ftps://");
}

CHAR8 *PercentEncode(const CHAR8 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  const UINTN Length = AsciiStrnLenS(Text, MAX_STRING_LENGTH);
  UINTN Size = 1;
  for (UINTN Index = 0; Index < Length; ++Index) {
    Size += IsUnreserved(UINT8(Text[Index])) ? 1 : 3;
  }
  auto *Encoded = static_cast<CHAR8 *>(AllocatePool(Size));
  if (Encoded == nullptr) {
    return nullptr;
  }
  static constexpr CHAR8 Hex[] = "0123456789ABCDEF";
  UINTN Out = 0;
  for (UINTN Index = 0; Index < Length; ++Index) {
    const UINT8 Byte = UINT8(Text[Index]);
    if (IsUnreserved(Byte)) {
      Encoded[Out++] = CHAR8(Byte);
    } else {
      Encoded[Out++] = '%';
      Encoded[Out++] = Hex[Byte >> 4];
      Encoded[Out++] = Hex[Byte & 0x0F];
    }
  }
  Encoded[Out] = '\0';
  return Encoded;
}

// Characters beyond ASCII go as their UTF-8 bytes, which is how servers read
// a percent-encoded login; the low byte alone would be another character.
CHAR16 *EncodeCredential(const CHAR16 *Text) {
  if (Text == nullptr) {
    return nullptr;
  }
  const UINTN Length = StrnLenS(Text, MAX_STRING_LENGTH);
  const UINTN Utf8Size = Length * 3 + 1;
  SecretPoolPtr<CHAR8> Utf8(AllocatePool(Utf8Size), Utf8Size);
  if (!Utf8) {
    return nullptr;
  }
  UINTN Out = 0;
  for (UINTN Index = 0; Index < Length; ++Index) {
    const UINT32 Char = Text[Index];
    if (Char < 0x80) {
      Utf8[Out++] = CHAR8(Char);
    } else if (Char < 0x800) {
      Utf8[Out++] = CHAR8(0xC0 | (Char >> 6));
      Utf8[Out++] = CHAR8(0x80 | (Char & 0x3F));
    } else {
      Utf8[Out++] = CHAR8(0xE0 | (Char >> 12));
      Utf8[Out++] = CHAR8(0x80 | ((Char >> 6) & 0x3F));
      Utf8[Out++] = CHAR8(0x80 | (Char & 0x3F));
    }
  }
  Utf8[Out] = '\0';
  CHAR8 *RawEncoded = PercentEncode(Utf8.Get());
  SecretPoolPtr<CHAR8> Encoded(RawEncoded, RawEncoded == nullptr ? 0 : AsciiStrSize(RawEncoded));
  if (!Encoded) {
    return nullptr;
  }
  const UINTN EncodedLength = Encoded.Size() - 1;
  auto *Wide = static_cast<CHAR16 *>(AllocatePool(Encoded.Size() * sizeof(CHAR16)));
  if (Wide != nullptr) {
    for (UINTN Index = 0; Index <= EncodedLength; ++Index) {
      Wide[Index] = CHAR16(UINT8(Encoded[Index]));
    }
  }
  return Wide;
}

namespace {

// Where the login goes in Url of Length characters: after "scheme://"; 0
// when it has no "scheme://" (nothing is read past its end looking for the
// second "/").
UINTN LoginOffset(const CHAR16 *Url, UINTN Length) {
  UINTN Slash = 0;
  while (Slash < Length && Url[Slash] != u'/') {
    ++Slash;
  }
  if (Slash == 0 || Slash + 1 >= Length || Url[Slash - 1] != u':' || Url[Slash + 1] != u'/') {
    return 0;
  }
  return Slash + 2;
}

} // namespace

CHAR16 *InsertCredentials(const CHAR16 *Url, const CHAR16 *User, const CHAR16 *Password) {
  if (Url == nullptr || User == nullptr || User[0] == u'\0') {
    return nullptr;
  }
  const UINTN UrlLength = StrnLenS(Url, MAX_STRING_LENGTH);
  const UINTN SchemeLength = LoginOffset(Url, UrlLength);
  if (SchemeLength == 0) {
    return nullptr;
  }
  const UINTN UserLength = StrnLenS(User, MAX_STRING_LENGTH);
  const UINTN PasswordLength = Password == nullptr ? 0 : StrnLenS(Password, MAX_STRING_LENGTH);
  const UINTN Length = UrlLength + UserLength + (PasswordLength != 0 ? 1 + PasswordLength : 0) + 1;
  auto *Result = static_cast<CHAR16 *>(AllocatePool((Length + 1) * sizeof(CHAR16)));
  if (Result == nullptr) {
    return nullptr;
  }
  UINTN Out = 0;
  CopyMem(Result, Url, SchemeLength * sizeof(CHAR16));
  Out += SchemeLength;
  CopyMem(Result + Out, User, UserLength * sizeof(CHAR16));
  Out += UserLength;
  if (PasswordLength != 0) {
    Result[Out++] = u':';
    CopyMem(Result + Out, Password, PasswordLength * sizeof(CHAR16));
    Out += PasswordLength;
  }
  Result[Out++] = u'@';
  CopyMem(Result + Out, Url + SchemeLength, (UrlLength - SchemeLength) * sizeof(CHAR16));
  Out += UrlLength - SchemeLength;
  Result[Out] = u'\0';
  return Result;
}

EFI_STATUS BuildUploadUrl(const REMOTE_DIAG_SETTINGS *Settings, CHAR8 **Url) {
  if (Settings == nullptr || Url == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  *Url = nullptr;
  // Aligned, terminated copies of the record's fields; the password's is
  // zeroed on every path.
  CHAR16 UploadUrl[SETTINGS_STRING_CHARS];
  CHAR16 Username[SETTINGS_STRING_CHARS];
  CHAR16 Password[SETTINGS_STRING_CHARS];
  ScopedWipe WipeUrl(UploadUrl, sizeof UploadUrl);
  ScopedWipe WipeUser(Username, sizeof Username);
  ScopedWipe WipePassword(Password, sizeof Password);
  CopyField(UploadUrl, Settings->UploadUrl);
  CopyField(Username, Settings->UploadUsername);
  CopyField(Password, Settings->UploadPassword);

  const UINTN UrlLength = StrnLenS(UploadUrl, SETTINGS_STRING_CHARS);
  if (UrlLength == 0) {
    return gModule.UnattendedRun ? REMOTE_DIAG_STATUS_BAD_UPLOAD_URL : EFI_SUCCESS;
  }
  for (UINTN Index = 0; Index < UrlLength; ++Index) {
    if (UploadUrl[Index] > 0x7F) {
      return REMOTE_DIAG_STATUS_BAD_UPLOAD_URL;
    }
  }
  UINTN PlainSize = 0;
  CHAR8 *RawPlain = AsciiOf(UploadUrl, UrlLength, &PlainSize);
  SecretPoolPtr<CHAR8> Plain(RawPlain, PlainSize);
  if (!Plain) {
    return EFI_OUT_OF_RESOURCES;
  }
  if (IsSmtpUrl(Plain.Get())) {
    return UPLOAD_STATUS_MAIL_URL;
  }

  SecretPoolPtr<CHAR16> User;
  SecretPoolPtr<CHAR16> Secret;
  if (Username[0] != u'\0') {
    CHAR16 *Encoded = EncodeCredential(Username);
    User.Reset(Encoded, StrSize(Encoded));
    if (Password[0] != u'\0') {
      Encoded = EncodeCredential(Password);
      Secret.Reset(Encoded, StrSize(Encoded));
      if (!Secret) {
        return EFI_OUT_OF_RESOURCES;
      }
    }
    if (!User) {
      return EFI_OUT_OF_RESOURCES;
    }
  } else if (IsFtpUrl(Plain.Get())) {
    CHAR16 *Anonymous = EncodeCredential(ANONYMOUS_FTP_USER);
    User.Reset(Anonymous, StrSize(Anonymous));
    Anonymous = EncodeCredential(ANONYMOUS_FTP_PASSWORD);
    Secret.Reset(Anonymous, StrSize(Anonymous));
    if (!User || !Secret) {
      return EFI_OUT_OF_RESOURCES;
    }
  }

  SecretPoolPtr<CHAR16> WithLogin;
  if (User) {
    // A URL with no place for the login is refused as such; otherwise
    // InsertCredentials fails only for want of memory.
    if (LoginOffset(UploadUrl, UrlLength) == 0) {
      return REMOTE_DIAG_STATUS_BAD_UPLOAD_URL;
    }
    CHAR16 *Joined = InsertCredentials(UploadUrl, User.Get(), Secret.Get());
    if (Joined == nullptr) {
      return EFI_OUT_OF_RESOURCES;
    }
    WithLogin.Reset(Joined, StrSize(Joined));
  } else {
    CHAR16 *Copy = static_cast<CHAR16 *>(AllocateCopyPool((UrlLength + 1) * sizeof(CHAR16), UploadUrl));
    WithLogin.Reset(Copy, (UrlLength + 1) * sizeof(CHAR16));
    if (!WithLogin) {
      return EFI_OUT_OF_RESOURCES;
    }
  }
  UINTN Size = 0;
  CHAR8 *Result = AsciiOf(WithLogin.Get(), StrLen(WithLogin.Get()), &Size);
  if (Result == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }
  *Url = Result;
  return EFI_SUCCESS;
}

} // namespace RemoteDiag
