// Until the other host services of Windows are merged: the few of theirs that
// the process services call, in the least form that lets the process tests
// link and run. Removed when the pieces are merged.
#include <windows.h>
#undef GetCurrentDirectory

#include <cstring>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/host_errors.h"

namespace {

HostErrorRecord Remembered;
char Roots[27][MAX_PATH * 3];

}  // namespace

// The host errors: the Win32 codes that are DOS codes too, the rest as 5.
uint16_t DosErrorFor(int hostError, HostOperation) {
  uint16_t code = 0;
  if (hostError != 0) code = hostError < 90 ? static_cast<uint16_t>(hostError) : 5;
  if (hostError == ERROR_ALREADY_EXISTS) code = 5;
  Remembered = HostErrorRecord{hostError, code};
  return code;
}

HostErrorRecord LastHostError() { return Remembered; }

// Drives: a mapped letter is its folder, nothing else.
uint16_t MapDrive(char letter, const char* hostDir) {
  wchar_t wide[MAX_PATH + 1];
  if (::MultiByteToWideChar(CP_UTF8, 0, hostDir, -1, wide, MAX_PATH + 1) == 0) return 3;
  DWORD attributes = ::GetFileAttributesW(wide);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return 3;
  int drive = UpperAscii(letter) - 'A' + 1;
  std::strncpy(Roots[drive], hostDir, sizeof Roots[drive] - 1);
  return 0;
}

uint16_t SetUpDrives() { return 0; }

std::string_view DriveRoot(int driveNumber) {
  if (driveNumber < 1 || driveNumber > 26) return {};
  return Roots[driveNumber];
}

int CurrentDriveNumber() { return 3; }

uint16_t GetCurrentDirectory(int driveNumber, PathText& directory) {
  SetText(directory, "C:\\");
  directory.Chars[0] = static_cast<char>('A' + (driveNumber == 0 ? 3 : driveNumber) - 1);
  return 0;
}

void UnpackTime(uint32_t packed, DateTime& dateTime) {
  dateTime.Year = static_cast<uint16_t>(1980 + (packed >> 25));
  dateTime.Month = static_cast<uint16_t>((packed >> 21) & 0x0F);
  dateTime.Day = static_cast<uint16_t>((packed >> 16) & 0x1F);
  dateTime.Hour = static_cast<uint16_t>((packed >> 11) & 0x1F);
  dateTime.Minute = static_cast<uint16_t>((packed >> 5) & 0x3F);
  dateTime.Second = static_cast<uint16_t>(2 * (packed & 0x1F));
}

uint32_t PackTime(const DateTime& dateTime) {
  return (static_cast<uint32_t>((dateTime.Year - 1980) & 0x7F) << 25) |
         (static_cast<uint32_t>(dateTime.Month & 0x0F) << 21) | (static_cast<uint32_t>(dateTime.Day & 0x1F) << 16) |
         (static_cast<uint32_t>(dateTime.Hour & 0x1F) << 11) | (static_cast<uint32_t>(dateTime.Minute & 0x3F) << 5) |
         (static_cast<uint32_t>(dateTime.Second / 2) & 0x1F);
}

// Text files: none can be made yet (the --list file is refused).
uint16_t CreateHostTextFile(TextFile&, std::string_view) {
  Remembered = HostErrorRecord{ERROR_NOT_SUPPORTED, 5};
  return 5;
}
uint16_t WriteTextFile(TextFile&, std::string_view) { return 6; }
uint16_t FlushTextFile(TextFile&) { return 6; }
void FlushTextFiles() {}

// The console: nothing to shut down while none is drawn.
void ShutdownConsole() {}
