// The procedure and screen registries: lookups by name, the not-registered
// message, the screen table registered at start-up, and readers running while
// the registry is filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/Registrations.h"
#include "core/session/Registry.h"

namespace {

// ---- The registered-screens table kept beside this test ---------------------

struct TableRow {
  std::string procedure;  // empty in the table of keys without a procedure
  std::string key;        // "none" for a procedure without a screen
  std::string english;
  std::string arabic;
};

// A cell without the one blank of padding on each side, and without its
// quotes or back-ticks; blanks inside the quotes are kept.
std::string cellText(std::string cell) {
  // Exactly one blank goes from each side, then one pair of quotes or back-ticks, and the order
  // matters because the quotes only become the outer characters once the padding is gone. A
  // caption cell holding " Adjust data" in quotes therefore keeps its leading blank. The size
  // checks leave a lone blank or a lone quote as it is.
  if (cell.size() >= 2 && cell.front() == ' ' && cell.back() == ' ') cell = cell.substr(1, cell.size() - 2);
  if (cell.size() >= 2 && ((cell.front() == '"' && cell.back() == '"') || (cell.front() == '`' && cell.back() == '`')))
    cell = cell.substr(1, cell.size() - 2);
  return cell;
}

// Collects the rows of both table shapes in file order: four cells are procedure, key, English and
// Arabic caption, three cells are the same without the procedure. Callers rely on that order when
// they compare it with the order of registration.
std::vector<TableRow> readScreenTable() {
  std::ifstream in(TALLORIX_SOURCE_DIR "/tests/unit/core_registry/registered_screens.md");
  // An ASSERT cannot be used in a function that returns a value, so a missing file records a
  // failure and the loop then yields no rows.
  EXPECT_TRUE(in) << "registered_screens.md not found";
  std::vector<TableRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    // The size test comes first because front() and back() need a non-empty string. Anything not
    // starting and ending with a bar counts as prose around the tables.
    if (line.size() < 2 || line.front() != '|' || line.back() != '|' || line.starts_with("|---")) continue;
    std::vector<std::string> cells;
    // With the outer bars cut off, splitting at '|' gives one piece per cell: "| a | b | c |"
    // becomes " a | b | c " and so three cells.
    std::stringstream parts(line.substr(1, line.size() - 2));
    std::string cell;
    while (std::getline(parts, cell, '|')) cells.push_back(cell);
    const bool withProcedure = cells.size() == 4;
    if (!withProcedure && cells.size() != 3) {
      // Records the failure and goes on, so one run reports all malformed rows.
      ADD_FAILURE() << "malformed row: " << line;
      continue;
    }
    const size_t k = withProcedure ? 1 : 0;
    // The raw cell is kept because the back-ticks are what tells a key from a column heading, and
    // cellText would remove them.
    const std::string rawKey = cells[k];
    // Header rows name their columns in plain words.
    if (rawKey.find('`') == std::string::npos && cellText(rawKey) != "none") continue;
    TableRow row;
    if (withProcedure) {
      // For "DoRebuild" (two arguments) the cell ends in ')', so cellText leaves the opening quote
      // in place. The closing quote is then at index 10, and substr(1, 9) gives DoRebuild.
      std::string procedure = cellText(cells[0]);
      // "DoRebuild" (two arguments)
      if (procedure.starts_with('"')) procedure = procedure.substr(1, procedure.find('"', 1) - 1);
      row.procedure = procedure;
    }
    row.key = cellText(rawKey);
    row.english = cellText(cells[k + 1]);
    row.arabic = cellText(cells[k + 2]);
    rows.push_back(std::move(row));
  }
  return rows;
}

TEST(CoreScreenRegistration, RegistersEveryKeyOfTheTableOnceWithItsCaptions) {
  std::map<std::string, TScreen_List> expected;
  std::vector<std::string> tableOrder;
  for (const TableRow& row : readScreenTable()) {
    if (row.key == "none") continue;
    expected[row.key] = {row.key, row.english, row.arabic};
    tableOrder.push_back(row.key);
  }
  // Without this stop an unreadable table would turn into a failure for the first registered
  // screen instead of pointing at the table.
  ASSERT_FALSE(expected.empty());

  TRegistries registries;
  RegisterAllScreens(registries);
  const std::vector<TScreen_List> actual = registries.screens();
  std::set<std::string> seen;
  for (const TScreen_List& screen : actual) {
    EXPECT_TRUE(seen.insert(screen.Key).second) << screen.Key << " registered twice";
    auto it = expected.find(screen.Key);
    // Has to be an ASSERT, since the next two lines dereference the iterator.
    ASSERT_NE(it, expected.end()) << screen.Key << " is no screen key of the table";
    EXPECT_EQ(screen.ScreenNameE, it->second.ScreenNameE) << screen.Key;
    EXPECT_EQ(screen.ScreenNameA, it->second.ScreenNameA) << screen.Key;
  }
  // Completes the comparison: once each registered key is unique and found in the table, equal
  // counts mean that no key of the table is missing from the registry.
  EXPECT_EQ(actual.size(), expected.size());
  // The keys of screens not built yet keep the table's order among themselves.
  const std::vector<std::string> procs = registries.procNames();
  // A row counts as not built when its procedure is absent from procNames(), compared with case.
  // With table order A, B, C and only B built, this list is A, C. Registering B, A, C passes,
  // while C, A, B fails, so built screens may stand anywhere.
  std::vector<std::string> unbuilt;
  for (const TableRow& row : readScreenTable())
    if (row.key != "none" && std::find(procs.begin(), procs.end(), row.procedure) == procs.end())
      unbuilt.push_back(row.key);
  std::vector<std::string> unbuiltAsRegistered;
  for (const TScreen_List& screen : actual)
    if (std::find(unbuilt.begin(), unbuilt.end(), screen.Key) != unbuilt.end()) unbuiltAsRegistered.push_back(screen.Key);
  EXPECT_EQ(unbuiltAsRegistered, unbuilt);
}

// The map runs from procedure name to key, and only its procedure names are consulted. Rows whose
// key is "none" stay in, because a procedure without a screen may be registered too. Spelling must
// match the table exactly, including case.
TEST(CoreScreenRegistration, BuiltScreensRegisterTheProcedureOfTheirKey) {
  TRegistries registries;
  RegisterAllScreens(registries);
  std::map<std::string, std::string> procedureOfKey;
  for (const TableRow& row : readScreenTable()) procedureOfKey[row.procedure] = row.key;
  for (const std::string& name : registries.procNames())
    EXPECT_TRUE(procedureOfKey.count(name)) << name << " is no procedure of the table";
}

TEST(CoreScreenRegistration, ProcedureNamesOfUnbuiltScreensShowTheNotRegisteredMessage) {
  TRegistries registries;
  RegisterAllScreens(registries);
  const std::vector<std::string> registered = registries.procNames();
  for (const TableRow& row : readScreenTable()) {
    if (row.procedure.empty()) continue;
    // This comparison respects case but CallProc does not, so a table name that differs from a
    // registered one only in case gets past this line and then fails the expectation that nothing
    // is found.
    if (std::find(registered.begin(), registered.end(), row.procedure) != registered.end()) continue;
    std::vector<std::string> shown;
    EXPECT_FALSE(CallProc(registries, row.procedure, [&](const std::string& text) { shown.push_back(text); }));
    // Comparing the whole vector checks the wording and also that the hook ran exactly once.
    EXPECT_EQ(shown, std::vector<std::string>{"The specified procedure [" + row.procedure + "] not registered."})
        << row.procedure;
  }
}

// The only test that touches the process's registries.
TEST(CoreProcessRegistries, StartUpRegistrationThenFreeze) {
  RegisterAllScreens();
  EXPECT_EQ(GetScreenName("Doc_List", true), "إعداد قائمة أنواع المستندات");
  EXPECT_EQ(GetScreenName("Doc_List", false), "Setup Documents List");
  EXPECT_EQ(GetScreenName("doc_list", false), "");

  int runs = 0;
  RegisterProc("CountingProc", [&] { ++runs; });  // no screen registers it
  EXPECT_TRUE(CallProc("countingproc", {}));
  EXPECT_EQ(runs, 1);

  // Must follow the registrations above, since adding a procedure or a screen throws
  // std::logic_error from here on. Calls still work, which the counter shows by going from 1 to 2.
  FreezeRegistries();
  EXPECT_THROW(RegisterProc("Late", [] {}), std::logic_error);
  EXPECT_THROW(AddScreen("Late", "Late", "Late"), std::logic_error);
  EXPECT_TRUE(CallProc("COUNTINGPROC", {}));
  EXPECT_EQ(runs, 2);
}

// ---- Lookups ---------------------------------------------------------------------

TEST(CoreCallProc, FoldsOnlyAtoZAndTakesTheFirstMatch) {
  TRegistries registries;
  std::string ran;
  registries.registerProc("JournalList", [&] { ran = "JournalList#1"; });
  // A second name that differs only in case is accepted without an exception, but each spelling,
  // even this exact one, runs the first entry. The differing strings in the lambdas make the
  // choice visible.
  registries.registerProc("JOURNALLIST", [&] { ran = "JOURNALLIST#2"; });
  registries.registerProc("StockCusTEdit", [&] { ran = "StockCusTEdit"; });
  registries.registerProc("Ärger", [&] { ran = "Ärger"; });
  registries.registerProc("قيود", [&] { ran = "قيود"; });

  struct Case {
    const char* label;
    const char* name;
    const char* expectedRun;  // nullptr: not registered
  } cases[] = {
      {"exact", "JournalList", "JournalList#1"},
      {"all lower case", "journallist", "JournalList#1"},
      {"all upper case finds the first entry, not its duplicate", "JOURNALLIST", "JournalList#1"},
      {"mixed case inside the name", "StockCustEdit", "StockCusTEdit"},
      {"non-ASCII letter is not folded", "ärger", nullptr},
      {"non-ASCII exact", "Ärger", "Ärger"},
      {"Arabic exact", "قيود", "قيود"},
      {"trailing blank", "JournalList ", nullptr},
      {"prefix only", "Journal", nullptr},
      {"empty name", "", nullptr},
  };
  for (const Case& c : cases) {
    // The string is shared by all cases, so without clearing it a case that expects no run would
    // still see the name left by the case before it.
    ran.clear();
    std::vector<std::string> shown;
    const bool found = CallProc(registries, c.name, [&](const std::string& text) { shown.push_back(text); });
    if (c.expectedRun) {
      EXPECT_TRUE(found) << c.label;
      EXPECT_EQ(ran, c.expectedRun) << c.label;
      EXPECT_TRUE(shown.empty()) << c.label;
    } else {
      EXPECT_FALSE(found) << c.label;
      EXPECT_EQ(ran, "") << c.label;
      EXPECT_EQ(shown.size(), 1u) << c.label;
    }
  }
}

// Procedures with and without arguments are looked up separately: DoRebuild is unknown to CallProc
// and ShowGroupSec to CallProcV. The message repeats the caller's spelling, so "showgroupsec" is
// not changed to the registered form.
TEST(CoreCallProc, NotRegisteredMessageNamesTheProcedureAsGiven) {
  TRegistries registries;
  registries.registerProcV("DoRebuild", [](const db::Value&, const db::Value&) {});
  registries.registerProc("ShowGroupSec", [] {});

  struct Case {
    const char* label;
    bool twoArguments;
    const char* name;
    const char* expectedText;
  } cases[] = {
      {"unknown name", false, "AssetList", "The specified procedure [AssetList] not registered."},
      {"two-argument name through CallProc", false, "DoRebuild",
       "The specified procedure [DoRebuild] not registered."},
      {"plain name through CallProcV", true, "showgroupsec", "The specified procedure [showgroupsec] not registered."},
      {"Arabic name", false, "حسابات", "The specified procedure [حسابات] not registered."},
      {"empty name", true, "", "The specified procedure [] not registered."},
  };
  for (const Case& c : cases) {
    std::vector<std::string> shown;
    auto hook = [&](const std::string& text) { shown.push_back(text); };
    const bool found = c.twoArguments ? CallProcV(registries, c.name, 1, 2, hook) : CallProc(registries, c.name, hook);
    EXPECT_FALSE(found) << c.label;
    EXPECT_EQ(shown, std::vector<std::string>{c.expectedText}) << c.label;
  }
  // Without a hook the caller only learns the status.
  EXPECT_FALSE(CallProc(registries, "AssetList", {}));
}

TEST(CoreCallProcV, PassesFirmThenYearToTheFirstMatch) {
  TRegistries registries;
  std::vector<std::pair<int64_t, int64_t>> calls;
  registries.registerProcV("DoRebuild", [&](const db::Value& firm, const db::Value& year) {
    calls.emplace_back(firm.asInt(), year.asInt());
  });
  // A wrong pick of this duplicate would show up as the pair -1, -1. The real calls use two
  // different numbers, so swapped arguments would show as well.
  registries.registerProcV("dorebuild", [&](const db::Value&, const db::Value&) { calls.emplace_back(-1, -1); });

  EXPECT_TRUE(CallProcV(registries, "DOREBUILD", 1, 2, {}));
  EXPECT_TRUE(CallProcV(registries, "DoRebuild", 3, 7, {}));
  EXPECT_EQ(calls, (std::vector<std::pair<int64_t, int64_t>>{{1, 2}, {3, 7}}));
}

TEST(CoreCallProc, ExceptionsOfTheProcedurePassToTheCaller) {
  TRegistries registries;
  registries.registerProc("Fails", [] { throw std::runtime_error("abandoned"); });
  EXPECT_THROW(CallProc(registries, "fails", {}), std::runtime_error);
}

TEST(CoreGetScreenName, MatchesKeysExactlyAndPicksTheSessionLanguage) {
  TRegistries registries;
  RegisterAllScreens(registries);
  // A repeated key is accepted, yet the first entry keeps answering: the Doc_List cases below
  // still expect the captions from RegisterAllScreens.
  registries.addScreen("Doc_List", "Second entry", "ثاني");

  struct Case {
    const char* label;
    const char* key;
    bool isArabic;
    const char* expected;
  } cases[] = {
      {"Arabic session", "Doc_List", true, "إعداد قائمة أنواع المستندات"},
      {"English session", "Doc_List", false, "Setup Documents List"},
      {"key in lower case", "doc_list", false, ""},
      {"unknown key", "User_Log", true, ""},
      {"leading blank kept", "Form_Util_01", false, " Adjust data"},
      {"double blank kept", "Acc_Post", false, " Post Hotel system  records to accounts"},
      {"trailing blank kept", "Migrate_Form", true, "استيراد البيانات "},
      {"Arabic caption that is English", "Year_Close", true, "Close Fiscal Year"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetScreenName(registries, c.key, c.isArabic), c.expected) << c.label;
}

TEST(CoreRegistries, FreezeRefusesRegistrationButKeepsLookups) {
  TRegistries registries;
  registries.registerProc("Options", [] {});
  registries.addScreen("Settings_General", "Settings_General", "خيارات عامة");
  registries.freeze();

  EXPECT_TRUE(registries.isFrozen());
  EXPECT_THROW(registries.registerProc("Late", [] {}), std::logic_error);
  EXPECT_THROW(registries.registerProcV("Late", [](const db::Value&, const db::Value&) {}), std::logic_error);
  EXPECT_THROW(registries.addScreen("Late", "Late", "Late"), std::logic_error);
  // Shows that the refused calls left nothing behind, as "Late" does not appear among the names.
  EXPECT_EQ(registries.procNames(), std::vector<std::string>{"Options"});
  EXPECT_TRUE(CallProc(registries, "options", {}));
  EXPECT_EQ(GetScreenName(registries, "Settings_General", true), "خيارات عامة");
}

// Regression guard: readers must never see a list while it is being grown.
TEST(CoreRegistries, ReadersRunSafelyWhileEntriesAreAdded) {
  TRegistries registries;
  // Both entries exist before the first thread starts, so the readers may expect to find them on
  // each pass, however far the writer has got.
  registries.addScreen("Doc_List", "Setup Documents List", "إعداد قائمة أنواع المستندات");
  registries.registerProc("DocList", [] {});

  std::atomic<bool> done{false};
  // Readers only ever set this flag to true, so it does not matter which of them writes last. It
  // is read after the threads have been joined.
  std::atomic<bool> wrong{false};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!done.load()) {
        if (GetScreenName(registries, "Doc_List", false) != "Setup Documents List") wrong = true;
        // A missing name walks the whole list while it grows.
        if (GetScreenName(registries, "Missing", false) != "") wrong = true;
        if (CallProc(registries, "Missing", {})) wrong = true;
        if (!CallProc(registries, "doclist", {})) wrong = true;
        // The lock favours readers; let the writer in.
        std::this_thread::yield();
      }
    });
  for (int i = 0; i < 1000; ++i) {
    const std::string key = "Screen_" + std::to_string(i);
    // The key doubles as both captions, which is why the final lookup expects "Screen_999" even
    // with the Arabic flag set.
    registries.addScreen(key, key, key);
    registries.registerProc(key, [] {});
  }
  // Must come before the joins, because the readers loop until they see it. The joins in turn must
  // come before the test returns, as the threads use its local variables by reference.
  done = true;
  for (std::thread& reader : readers) reader.join();

  EXPECT_FALSE(wrong.load());
  EXPECT_EQ(GetScreenName(registries, "Screen_999", true), "Screen_999");
}

}  // namespace
