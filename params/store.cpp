#include "params/store.h"

#include <cstring>

#include "screens/screen_text.h"
#include "params/parameter_block.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/process.h"
#include "screens/header_box.h"

PathText ProgramPath;
uint8_t HomeDrive;

namespace {

// The two zero bytes in front of the block, the marker's length byte and its
// text: what stands at the start of the block in the program file.
constexpr std::size_t MarkerPatternSize = 2 + 1 + MarkerTextSize;

// Room for the program's path on the result row: from column 2 to the
// window's last column (78), "  " before and " installed." behind it, ending
// before the last column.
constexpr std::size_t ResultPathColumns = 77 - 2 - 11 - 1;

// Room for the program's directory in the RAM-disk warning: from column 3,
// " Warning! Home drive of SWEEPO.EXE [" before and "] is a RamDisk."
// behind it, ending before the window's last column.
constexpr std::size_t HomeDirectoryColumns = 77 - 2 - 36 - 15 - 1;

void ReportFailure() {
  GotoXY(PanelOrigin.Column, PanelOrigin.Row);
  WriteText("  SWEEPO.EXE install failed!");
  WriteChar(7);
  ClearToEndOfLine();
}

// Where the block stands in the program file: the one place that holds the
// marker, and there the block exactly as this run found it at start. False
// when there is no such place or more than one (a rebuilt file), or when the
// block was changed since (another run stored meanwhile).
bool FindBlock(uint64_t& position) {
  uint8_t pattern[MarkerPatternSize] = {0, 0};
  std::memcpy(pattern + 2, &StartImage, 1 + MarkerTextSize);
  uint64_t offsets[2];
  std::size_t count = 0;
  if (FindInProgramFile(ProgramPath, pattern, sizeof pattern, offsets, 2, count) != 0 || count != 1) return false;
  uint8_t stored[StoredImageSize];
  if (ReadProgramFileAt(ProgramPath, offsets[0] + 2, stored, sizeof stored) != 0) return false;
  if (std::memcmp(stored, &StartImage, sizeof stored) != 0) return false;
  position = offsets[0] + 2;
  return true;
}

// Writes the result line: the file written, as much of its end as the row
// has room for.
void ReportInstalled(std::string_view path) {
  GotoXY(PanelOrigin.Column, PanelOrigin.Row);
  WriteText("  ");
  WriteTextThatFits(path, ResultPathColumns);
  WriteText(" installed.");
  ClearToEndOfLine();
}

// The store into the user's defaults file: the one in use, or a new one
// where the program file is not the user's to write. Its folder is not the
// program's, so the RAM-disk warning does not apply.
void StoreIntoDefaultsFile() {
  const uint8_t* expected = DefaultsFileUsed() ? reinterpret_cast<const uint8_t*>(&StartImage) : nullptr;
  if (!StoreDefaultsFile(expected, reinterpret_cast<const uint8_t*>(&InitialParameters), StoredImageSize)) {
    ReportFailure();
    return;
  }
  ReportInstalled(DefaultsFilePath());
}

}  // namespace

void StoreParameters() {
  // Where the run read from: a defaults file in use keeps the user's
  // defaults; a program file the user owns and may write sets them for
  // everyone without a file of their own; else a defaults file of the
  // user's own is made.
  if (DefaultsFileUsed() || !ProgramFileWritable(ProgramPath)) {
    StoreIntoDefaultsFile();
    return;
  }
  uint64_t position = 0;
  if (!FindBlock(position)) {
    ReportFailure();
    return;
  }
  // Written only where the block is still as this run found it: a store of
  // another run meanwhile is never undone.
  uint16_t status = PatchProgramFile(ProgramPath, position, reinterpret_cast<const uint8_t*>(&StartImage),
                                     reinterpret_cast<const uint8_t*>(&InitialParameters), StoredImageSize);
  if (status == ProgramFileRefused) {
    ReportFailure();
    return;
  }
  Check(status);
  // The stamp of the moment of storing; a failure to set it is not reported.
  uint16_t year, month, day, dayOfWeek, hour, minute, second, hundredths;
  GetDate(year, month, day, dayOfWeek);
  GetTime(hour, minute, second, hundredths);
  SetProgramFileTime(ProgramPath, PackTime(DateTime{year, month, day, hour, minute, second}));
  // The file keeps only its archive bit: on this host the one attribute with a
  // counterpart, read-only, is already clear, since only a file the user may
  // write is stored.

  ReportInstalled(ProgramPath);
  HomeDriveTest();
}

void HomeDriveTest() {
  uint8_t sector[512] = {};
  ReadBootSector(HomeDrive, sector);
  if (sector[16] != 1) return;
  WriteLineEnd();
  WriteLineEnd();
  GotoXY(3, WhereY());
  SetForeground(ColourWarning);
  WriteText(" Warning!");
  SetForeground(ColourText);
  WriteText(" Home drive of SWEEPO.EXE [");
  if (HomeDrive != NoHomeDrive) {
    WriteChar(static_cast<uint8_t>('A' + HomeDrive));
    WriteText(":");
  } else {
    // No drive holds the program file: its host directory, as much of its
    // end as the row has room for.
    std::string_view path = ProgramPath;
    std::size_t nameStart = ProgramNameStart(path);
    // Without the separator before the name, but all of a root ("/", "C:\").
    bool atRoot = nameStart <= 1 || path[nameStart - 2] == ':';
    WriteTextThatFits(path.substr(0, atRoot ? nameStart : nameStart - 1), HomeDirectoryColumns);
  }
  WriteText("] is a RamDisk.");
  WriteLineEnd();
  WriteLineEnd();
  GotoXY(3, PanelOrigin.Row + 4);
  WriteText("          Please copy SWEEPO.EXE, to make changes permanent!");
  WriteLineEnd();
  Tone(1000);
  Pause(500);
  Silence();
}
