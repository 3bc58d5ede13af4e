#include "engine/decision.h"

#include "platform/files.h"
#include "platform/text.h"

bool NeedsEntryFacts(const EntryFacts& facts, const ParameterValues& switches) {
  if (!facts.Nameable) return false;
  return facts.MatchesFilespec || (switches.NulFiles && !facts.Directory);
}

EntryDecision DecideEntry(const EntryFacts& facts, const ParameterValues& switches, CalendarDate today,
                          std::string_view logFileName) {
  EntryDecision decision{false, false, false};
  if (!facts.Nameable || !facts.FactsRead || facts.Protected) return decision;

  if (facts.MatchesFilespec) {
    bool passes = true;
    if (!switches.Hidden && (facts.Attributes & AttrHidden)) passes = false;
    if (!switches.ReadOnly && (facts.Attributes & AttrReadOnly)) passes = false;
    if (static_cast<int>(switches.DaysOld) > static_cast<int>(AgeInDays(today, facts.Date))) passes = false;
    decision.ByFilespec = passes;
    decision.Ask = passes && switches.Question;
  }

  // Only a regular file has a length of its own: a FIFO, socket or device
  // (the system bit) is left alone. The open log is spared by name, in
  // whichever directory it lies, and so is every file named like it.
  bool sameAsLog = !logFileName.empty() && EqualIgnoringAsciiCase(facts.Name, logFileName);
  decision.ZeroLength = switches.NulFiles && !facts.Directory && (facts.Attributes & AttrSystem) == 0 &&
                        facts.Size == 0 && !sameAsLog;
  return decision;
}
