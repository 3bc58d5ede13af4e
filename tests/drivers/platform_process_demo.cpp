// A small program over the process services alone, for the tests of the
// host options, the parameters, the drives set up at start, the program
// file's home and the caller.
//
// After StartProcess it writes what it found, one fact a line:
//   drive=<current drive letter> cwd=<its current directory>
//   root <letter>=<host directory>   for every mapped drive
//   params=<count>, then [parameter] for each
// A first argument of "boot" adds boot16=<byte 16 of the boot sector>;
// "storeboot" first stores the program file's own first byte back into it
// (a new copy in its place, as the install dialog's store makes one) and
// then adds store=<status> and boot16; "caller" adds caller=<0|1>. Such a
// first argument is the driver's own and is taken off before StartProcess
// (which refuses words as parameters).
#include <cstdio>
#include <string_view>

#include "platform/files.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  std::string_view first = argc > 1 ? argv[1] : "";
  if (first == "boot" || first == "storeboot" || first == "caller") {
    argv[1] = argv[0];
    ++argv;
    --argc;
  } else {
    first = {};
  }
  StartProcess(argc, argv, "V06.5E");
  PathText current;
  if (GetCurrentDirectory(0, current) == 0)
    std::printf("drive=%c cwd=%.*s\n", 'A' + CurrentDriveNumber() - 1, static_cast<int>(current.Length),
                current.Chars);
  for (int drive = 1; drive <= 26; ++drive) {
    std::string_view root = DriveRoot(drive);
    if (!root.empty()) std::printf("root %c=%.*s\n", 'A' + drive - 1, static_cast<int>(root.size()), root.data());
  }
  std::printf("params=%zu\n", ParamCount());
  for (std::size_t n = 1; n <= ParamCount(); ++n) {
    std::string_view p = ParamStr(n);
    std::printf("[%.*s]\n", static_cast<int>(p.size()), p.data());
  }
  if (first == "storeboot") {
    PathText path;
    uint8_t byte = 0;
    uint16_t status = ReadProgramPath(path);
    if (status == 0) status = ReadProgramFileAt(path, 0, &byte, 1);
    if (status == 0) status = PatchProgramFile(path, 0, &byte, &byte, 1);
    std::printf("store=%u\n", static_cast<unsigned>(status));
    first = "boot";
  }
  if (first == "boot") {
    uint8_t sector[512];
    ReadBootSector(0, sector);
    std::printf("boot16=%d\n", sector[16]);
  } else if (first == "caller") {
    std::printf("caller=%d\n", CallerCheck() ? 1 : 0);
  }
  Halt(0);
}
