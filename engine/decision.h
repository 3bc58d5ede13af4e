// The delete decision for one entry of the file branch: which rule, if any,
// takes it. DecideEntry reads only what it is given (the entry's facts, the
// switches, today's date and the log file's name) and touches nothing: the
// walk gathers the facts, asks, and then prompts, deletes, counts and logs
// as the decision says.
//
// The filespec rule comes first: an entry that some filespec in use matches
// is taken when the Hidden and ReadOnly switches let its attributes pass,
// it is at least DaysOld days old, and it is not protected; with Question
// on, only once the user confirms, asked again for each further filespec
// that matches until confirmed. The zero-length rule comes second, for an
// entry the filespec rule did not delete: with NulFiles on, a regular file
// of size 0 whose name is not the log file's, whatever its name, attributes
// and age, without a prompt. No rule takes an entry whose facts could not
// be read, "." or "..", a file whose full path would not fit a path, or a
// protected file (the open log, the program's own file).
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/age.h"
#include "params/parameter_block.h"

// What the rules know of one entry of the file branch.
struct EntryFacts {
  std::string_view Name;
  bool Nameable;          // neither "." nor "..", and its full path fits a path
  bool MatchesFilespec;   // a filespec in use matches the name
  // The host's facts below mean something only when FactsRead is true.
  bool FactsRead;         // size, date and attributes could be read
  bool Directory;
  uint8_t Attributes;
  uint64_t Size;
  CalendarDate Date;
  bool Protected;         // a file this process must never delete
};

struct EntryDecision {
  bool ByFilespec;   // the filespec rule takes the entry
  bool Ask;          // ...only once the user confirms (Question on)
  bool ZeroLength;   // the zero-length rule takes it where the filespec rule did not delete it
};

// True when a rule could take the entry and so needs its host facts: a
// filespec matches it, or NulFiles is on and it is a nameable file. Where
// this is false the decision takes nothing whatever the facts, and the walk
// does not read them.
bool NeedsEntryFacts(const EntryFacts& facts, const ParameterValues& switches);

EntryDecision DecideEntry(const EntryFacts& facts, const ParameterValues& switches, CalendarDate today,
                          std::string_view logFileName);
