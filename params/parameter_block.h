// The parameter block: the filespecs, switches and age limit that a run
// starts with.
//
// `InitialParameters` is part of the program's initialised writable data, so
// it travels inside the program file: every run starts with exactly the
// values the install dialog last stored there, or with the factory values of
// a fresh copy; nothing loads it. It is the run's switch state itself: the
// command line and the dialogs change it in place, and only the install
// dialog's Store makes a change outlast the run.
//
// Its stored image is 204 bytes, in this order and layout (offsets in bytes,
// the 16-bit number little-endian):
//     0   1  marker length (25)
//     1  25  marker text "Sweepo Initial Parameters"
//    26 169  13 filespec slots of 13 bytes: a length byte (0 to 12) and 12
//            characters; only the length byte says how many count
//   195   1  filler, written back as it stands
//   196   2  SpecCount, slots in use (0 to 13)
//   198   5  Hidden, ReadOnly, Manual, Question, NulFiles: 0 off, 1 on
//   203   1  DaysOld, 0 to 99
// In the program's data the block is preceded by two zero bytes, which belong
// to no field; the store finds the block by them, the marker and its contents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

constexpr int SlotCount = 13;
constexpr int SlotTextSize = 12;
constexpr int MarkerTextSize = 25;
constexpr std::size_t StoredImageSize = 204;
constexpr std::size_t FactoryImageSize = 178;

struct StoredFilespec {
  uint8_t Length;
  char Chars[SlotTextSize];
};

// The part of the block that the Default key of the install dialog copies
// from `FactoryDefaults`: offsets 26 to 203 of the stored image.
struct ParameterValues {
  StoredFilespec FileSpecList[SlotCount];
  uint8_t Filler;
  uint16_t SpecCount;
  uint8_t Hidden;
  uint8_t ReadOnly;
  uint8_t Manual;
  uint8_t Question;
  uint8_t NulFiles;
  uint8_t DaysOld;
};

struct ParameterRecord {
  uint8_t MarkerLength;
  char MarkerText[MarkerTextSize];
  ParameterValues Values;
};

static_assert(sizeof(StoredFilespec) == 13);
static_assert(sizeof(ParameterValues) == FactoryImageSize);
static_assert(sizeof(ParameterRecord) == StoredImageSize);
static_assert(offsetof(ParameterRecord, Values) == 26);
static_assert(offsetof(ParameterRecord, Values.SpecCount) == 196);
static_assert(offsetof(ParameterRecord, Values.Hidden) == 198);
static_assert(offsetof(ParameterRecord, Values.DaysOld) == 203);

// The program's initialised data in which the block lies: two zero bytes,
// then the block.
struct ParameterSegment {
  uint8_t Lead[2];
  ParameterRecord Record;
};

extern ParameterSegment ParameterData;
// The run's parameters: the block inside `ParameterData`. It is the run's
// switch state itself, changed in place by the check of the stored filespecs
// at start (CheckStoredFilespecs, which empties the slots it cannot use),
// the command line's switches, manual entry (which appends filespecs) and
// the install dialog; nothing else writes it.
inline ParameterRecord& InitialParameters = ParameterData.Record;

extern const ParameterValues FactoryDefaults;

// Length-prefixed texts of at most 6 characters.
struct ShortText {
  uint8_t Length;
  char Chars[6];
  std::string_view view() const { return std::string_view(Chars, Length); }
};
extern const ShortText VersionText;  // "V06.5E"
extern const ShortText ReleaseTag;   // "0893qz"

// True when a typed text is acceptable as a filespec: empty (no filespec),
// or at most 12 characters without a blank, whose name behind any directory
// part (up to the last backslash or colon) holds at least one character that
// is not '.', '*' or '?'. So *.*, **, *?*, A:* and C:\*.*, which would select
// every file, are refused; *.cpp~, #*# and *~ pass. Manual entry and the
// install dialog store only what passes.
bool IsValidFilespec(std::string_view text);

// The text of slot `slot` (1 to 13); only its length byte counts.
std::string_view SlotText(const ParameterValues& values, int slot);
// Sets slot `slot` (1 to 13) to `text` cut to 12 characters. The character
// bytes behind the new length are left as they stand.
void SetSlotText(ParameterValues& values, int slot, std::string_view text);

// The block as it stood when this run started, copied before anything
// changes it: the program file's, or the user's defaults file's where the
// run uses that. The store finds the block by it and never undoes a store
// of another run meanwhile. Written by ReadStartParameters, once.
extern ParameterRecord StartImage;
// The first step of a run: takes the start image of the program file's
// block, then reads the user's defaults file (platform/process.h), whose
// block is used in place of the program file's when it is the user's own
// and holds a block that CheckStoredFilespecs would not have to correct in
// any way (a wrong length or marker, a count over 13 or one that counts
// empty slots, a slot that manual entry would refuse, a switch other than
// 0 or 1, a DaysOld over 99); otherwise standard error names the file and
// the fault, and the program file's block holds.
void ReadStartParameters();

// Makes the block as the program file held it safe to use, before anything
// reads it: only slots 1 to 13 count, and of those only the slots up to
// SpecCount that hold a filespec manual entry would accept. These move up in
// their order and SpecCount becomes their number; every other slot has
// length 0. A switch other than 0 or 1 and a DaysOld over 99 take the
// factory value. Each slot, count, switch or age that is not used is named
// on standard error. The start image stays as the file holds it, so the
// store still finds the block.
void CheckStoredFilespecs();
