// The delete decision as a table: an entry's facts and the switches in,
// which rule takes the entry out.
#include <gtest/gtest.h>

#include "engine/decision.h"
#include "platform/files.h"

namespace {

constexpr CalendarDate Today{2026, 12, 25};

// Table rows fill this by position, so the order Hidden, ReadOnly, Question, NulFiles, DaysOld
// must stay in step with the constants below. Swapping two of the bools would still compile and
// silently test another switch.
struct Switches {
  bool Hidden, ReadOnly, Question, NulFiles;
  uint8_t DaysOld;
};

// One row of the table: the facts and switches that go in, then the expected result. Rows are
// initialised by position, so a field added anywhere but at the end shifts every value after it.
struct DecisionCase {
  const char* what;
  // The rows that clear nameable or factsRead, or set protectedFile, otherwise describe a matching
  // file of size 0 with NulFiles on. Both rules would take it, so the expected refusal can only
  // come from that one flag.
  bool nameable, matches, factsRead, directory, protectedFile;
  uint8_t attributes;
  uint64_t size;
  CalendarDate date;
  const char* name;
  Switches switches;
  // Compared with the entry's name without regard to case, and it holds back only the zero-length
  // rule: an empty "SWEEPO.LOG" that matches a filespec is still expected to go by filespec.
  const char* logName;
  // The two rules are independent, so byFilespec and zeroLength may both be true. ask goes with
  // byFilespec alone: an empty file taken only for its length is not asked about, even with
  // Question on.
  bool byFilespec, ask, zeroLength;
};

ParameterValues ValuesOf(const Switches& s) {
  // Value-initialised, so parameters that Switches does not cover start from their defaults
  // instead of indeterminate values.
  ParameterValues values{};
  values.Hidden = s.Hidden;
  values.ReadOnly = s.ReadOnly;
  values.Question = s.Question;
  values.NulFiles = s.NulFiles;
  values.DaysOld = s.DaysOld;
  return values;
}

EntryFacts FactsOf(const DecisionCase& c) {
  EntryFacts facts{};
  facts.Name = c.name;
  facts.Nameable = c.nameable;
  facts.MatchesFilespec = c.matches;
  facts.FactsRead = c.factsRead;
  facts.Directory = c.directory;
  facts.Protected = c.protectedFile;
  facts.Attributes = c.attributes;
  facts.Size = c.size;
  facts.Date = c.date;
  return facts;
}

constexpr CalendarDate TenDaysAgo{2026, 12, 15};
// Both sides of the age limit: with DaysOld 7 and Today the 25th, the 18th gives age 7 and passes,
// while the 19th gives 6 and stays.
constexpr CalendarDate SevenDaysAgo{2026, 12, 18};
constexpr CalendarDate SixDaysAgo{2026, 12, 19};
constexpr CalendarDate InTenDays{2027, 1, 4};
// These must be constants: A | H is computed as int, and a braced uint8_t field accepts an int
// only if it is a constant expression whose value fits.
constexpr uint8_t A = AttrArchive, H = AttrHidden, R = AttrReadOnly, S = AttrSystem;
constexpr Switches Off{false, false, false, false, 0};
constexpr Switches Ask{false, false, true, false, 0};
constexpr Switches Nul{false, false, false, true, 0};
constexpr Switches NulAsk{false, false, true, true, 0};
constexpr Switches HiddenOn{true, false, false, false, 0};
constexpr Switches ReadOnlyOn{false, true, false, false, 0};
constexpr Switches Week{false, false, false, false, 7};
// Shows that age limits only the filespec rule: an empty E.BAK six days old is refused by filespec
// but still taken for its zero length.
constexpr Switches WeekNul{false, false, false, true, 7};

// what                                     name  match facts dir   prot  attr   size date  name switches log  F Ask Z
const DecisionCase Cases[] = {
    {"a matching file",                       true, true, true, false, false, A, 100, TenDaysAgo, "X.BAK", Off, "", true, false, false},
    {"no filespec matches",                   true, false, true, false, false, A, 100, TenDaysAgo, "X.TXT", Off, "", false, false, false},
    {"hidden, Hidden off",                    true, true, true, false, false, A | H, 100, TenDaysAgo, ".X.BAK", Off, "", false, false, false},
    {"hidden, Hidden on",                     true, true, true, false, false, A | H, 100, TenDaysAgo, ".X.BAK", HiddenOn, "", true, false, false},
    {"read-only, ReadOnly off",               true, true, true, false, false, A | R, 100, TenDaysAgo, "X.BAK", Off, "", false, false, false},
    {"read-only, ReadOnly on",                true, true, true, false, false, A | R, 100, TenDaysAgo, "X.BAK", ReadOnlyOn, "", true, false, false},
    {"hidden and read-only, only Hidden on",  true, true, true, false, false, H | R, 100, TenDaysAgo, ".X.BAK", HiddenOn, "", false, false, false},
    {"system bit has no rule of its own",     true, true, true, false, false, S, 100, TenDaysAgo, "FIFO.BAK", Off, "", true, false, false},
    {"exactly DaysOld days old passes",       true, true, true, false, false, A, 100, SevenDaysAgo, "X.BAK", Week, "", true, false, false},
    {"a day younger than DaysOld stays",      true, true, true, false, false, A, 100, SixDaysAgo, "X.BAK", Week, "", false, false, false},
    {"DaysOld 0 takes a future date",         true, true, true, false, false, A, 100, InTenDays, "X.BAK", Off, "", true, false, false},
    {"Question on asks",                      true, true, true, false, false, A, 100, TenDaysAgo, "X.BAK", Ask, "", true, true, false},
    {"Question on, refused by a rule: no ask", true, true, true, false, false, A | H, 100, TenDaysAgo, ".X.BAK", Ask, "", false, false, false},
    {"protected: no rule, not even NulFiles", true, true, true, false, true, A, 0, TenDaysAgo, "SWEEPO.LOG", Nul, "", false, false, false},
    {"facts not read: no rule",               true, true, false, false, false, 0, 0, TenDaysAgo, "GONE.BAK", Nul, "", false, false, false},
    {"path too long to name: no rule",        false, true, true, false, false, A, 0, TenDaysAgo, "LONG.BAK", Nul, "", false, false, false},
    {"zero length, no match, NulFiles on",    true, false, true, false, false, A, 0, TenDaysAgo, "EMPTY", Nul, "", false, false, true},
    {"zero length, NulFiles off",             true, false, true, false, false, A, 0, TenDaysAgo, "EMPTY", Off, "", false, false, false},
    {"zero length hidden read-only, no ask",  true, false, true, false, false, H | R, 0, TenDaysAgo, ".EMPTY", NulAsk, "", false, false, true},
    {"zero length and too young",             true, true, true, false, false, A, 0, SixDaysAgo, "E.BAK", WeekNul, "", false, false, true},
    {"zero length and matching: both rules",  true, true, true, false, false, A, 0, TenDaysAgo, "E.BAK", NulAsk, "", true, true, true},
    {"zero length FIFO is left alone",        true, false, true, false, false, S, 0, TenDaysAgo, "PIPE", Nul, "", false, false, false},
    {"one byte is no zero length",            true, false, true, false, false, A, 1, TenDaysAgo, "ONE", Nul, "", false, false, false},
    {"zero length directory",                 true, false, true, true, false, AttrDirectory, 0, TenDaysAgo, "D", Nul, "", false, false, false},
    {"named like the log, any case",          true, false, true, false, false, A, 0, TenDaysAgo, "sweepo.log", Nul, "SWEEPO.LOG", false, false, false},
    {"named otherwise than the log",          true, false, true, false, false, A, 0, TenDaysAgo, "OTHER.LOG", Nul, "SWEEPO.LOG", false, false, true},
    {"log name spares only the other rule",   true, true, true, false, false, A, 0, TenDaysAgo, "SWEEPO.LOG", Nul, "SWEEPO.LOG", true, false, false},
};

TEST(DecideEntry, RulesAsTable) {
  for (const DecisionCase& c : Cases) {
    EntryDecision d = DecideEntry(FactsOf(c), ValuesOf(c.switches), Today, c.logName);
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and c.what names the
    // row that failed.
    EXPECT_EQ(d.ByFilespec, c.byFilespec) << c.what;
    EXPECT_EQ(d.Ask, c.ask) << c.what;
    EXPECT_EQ(d.ZeroLength, c.zeroLength) << c.what;
  }
}

// The walk reads no facts where NeedsEntryFacts says no: there the decision
// must take nothing, whatever the facts would have been.
TEST(DecideEntry, NothingIsTakenWhereNoFactsAreRead) {
  // Nine independent yes/no inputs, one bit each, give 512 combinations. For example, bits 163 =
  // 128 + 32 + 2 + 1 is a nameable, matching, empty file with NulFiles on.
  for (int bits = 0; bits < (1 << 9); ++bits) {
    EntryFacts facts{};
    facts.Name = "X.BAK";
    facts.Nameable = bits & 1;
    facts.MatchesFilespec = bits & 2;
    // Stays true even where the walk would not have read the facts. Otherwise DecideEntry could
    // refuse because of this flag, and the check below would pass without testing anything.
    facts.FactsRead = true;
    facts.Directory = bits & 4;
    facts.Protected = bits & 8;
    facts.Attributes = (bits & 16) ? AttrHidden : 0;
    facts.Size = (bits & 32) ? 0 : 5;
    facts.Date = TenDaysAgo;
    // Hidden and ReadOnly are on and DaysOld is 0, so neither attributes nor age hide a wrong
    // decision. The casts are required because narrowing a non-constant int to bool is an error
    // inside braces.
    Switches s{true, true, static_cast<bool>(bits & 64), static_cast<bool>(bits & 128), 0};
    ParameterValues values = ValuesOf(s);
    bool needs = NeedsEntryFacts(facts, values);
    // In half of the combinations the log name equals the entry's own name, so the exemption for
    // the log is covered too.
    EntryDecision d = DecideEntry(facts, values, Today, (bits & 256) ? "X.BAK" : "");
    // Checked in one direction only: needing the facts does not mean that the entry will be taken,
    // since attributes, size or age may still refuse it.
    if (!needs) {
      EXPECT_FALSE(d.ByFilespec || d.Ask || d.ZeroLength) << "bits " << bits;
    }
    // A decision never asks for a rule it does not take.
    if (d.Ask) {
      EXPECT_TRUE(d.ByFilespec) << "bits " << bits;
    }
  }
}

}  // namespace
