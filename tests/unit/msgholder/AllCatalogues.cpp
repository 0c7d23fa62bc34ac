// Every message catalogue of the program, and the walk that checks them.
//
// Registering a screen (RegisterScreen in core/session/Screen.h) enters its catalogue
// tables into the registries, so the walk checks every registered screen's
// catalogues without a list of its own.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "app/Registrations.h"
#include "components/MsgHolder.h"
#include "core/session/Registry.h"
#include "core/session/Screen.h"

namespace {

CatalogueList AllCatalogues() {
  TRegistries registries;
  RegisterAllScreens(registries);
  return registries.catalogues();
}

TEST(CatalogueWalk, EveryCatalogueOfTheProgramIsSound) {
  EXPECT_FALSE(AllCatalogues().tables().empty()) << "registered screens bring their catalogues";
  const std::vector<std::string> faults = CatalogueFaults(AllCatalogues());
  EXPECT_TRUE(faults.empty()) << [&] {
    std::string all;
    for (const auto& f : faults) all += f + "\n";
    return all;
  }();
}

// The walk is only as good as its checks: each fault below is one that a
// screen's table could carry, and the walk must name it.
TEST(CatalogueWalk, TheWalkNamesEachKindOfFault) {
  constexpr MsgItem sound[] = {
      {1, "رقم القيد", "Journal No."},
      {100, "لاتوجد سجلات.", "No records."},
      {800, "", "Select * From Firms Where Firm_id = @ And Name_a <> 'a?b'", MsgTexts::Sql},
      {801, "db", "Select @@Version", MsgTexts::Sql},
      {206, "ملاحظة @", "", MsgTexts::ArabicOnly},
      {3, "", "Ok", MsgTexts::EnglishOnly},
  };
  constexpr MsgItem duplicate[] = {{100, "أ", "A"}, {101, "ب", "B"}, {100, "ج", "C"}};
  constexpr MsgItem noArabic[] = {{101, "", "Incorrect document."}};
  constexpr MsgItem blankEnglish[] = {{101, "نوع السند غير صحيح.", "  \r\n"}};
  constexpr MsgItem noStatement[] = {{900, "db", "", MsgTexts::Sql}};
  constexpr MsgItem questionSlot[] = {{900, "", "Select * From T Where a = ?", MsgTexts::Sql}};
  constexpr MsgItem openLiteral[] = {{900, "", "Select * From T Where a = 'x", MsgTexts::Sql}};
  constexpr MsgItem openComment[] = {{900, "", "Select 1 /* note", MsgTexts::Sql}};
  constexpr MsgItem arabicOnlyWithEnglish[] = {{206, "ملاحظة", "Note", MsgTexts::ArabicOnly}};
  constexpr MsgItem englishOnlyEmpty[] = {{3, "", "", MsgTexts::EnglishOnly}};

  struct Case {
    const char* label;
    std::vector<std::pair<const char*, std::span<const MsgItem>>> tables;  // owner "TForm", given names
    std::vector<std::string> faults;
  } cases[] = {
      {"sound tables", {{"Msg", sound}, {"Fx", sound}}, {}},
      {"number twice", {{"Msg", duplicate}}, {"TForm.Msg: item 100 appears twice"}},
      {"message without Arabic", {{"Msg", noArabic}}, {"TForm.Msg: item 101 has no Arabic text"}},
      {"blank English", {{"Msg", blankEnglish}}, {"TForm.Msg: item 101 has no English text"}},
      {"statement missing", {{"Fx", noStatement}}, {"TForm.Fx: item 900 has no statement"}},
      {"? slot", {{"Msg", questionSlot}}, {"TForm.Msg: item 900: \"?\" in the statement; catalogue slots are \"@\""}},
      {"open literal", {{"Msg", openLiteral}}, {"TForm.Msg: item 900: unclosed literal or comment in the statement"}},
      {"open comment", {{"Msg", openComment}}, {"TForm.Msg: item 900: unclosed literal or comment in the statement"}},
      {"Arabic-only item with English", {{"Msg2", arabicOnlyWithEnglish}},
       {"TForm.Msg2: item 206 is Arabic only but has an English text"}},
      {"English-only item empty", {{"Msg", englishOnlyEmpty}}, {"TForm.Msg: item 3 has no English text"}},
      {"same catalogue listed twice", {{"Msg", sound}, {"Msg", sound}}, {"TForm.Msg: listed twice"}},
  };
  for (const auto& c : cases) {
    CatalogueList list;
    for (const auto& [name, items] : c.tables) list.add("TForm", name, items);
    EXPECT_EQ(CatalogueFaults(list), c.faults) << c.label;
  }
}

// A registered screen's broken table is found without naming it anywhere.
TEST(CatalogueWalk, ARegisteredScreensBrokenCatalogueIsFound) {
  static constexpr MsgItem broken[] = {{100, "أ", "A"}, {100, "ب", "B"}};
  static constexpr CatalogueDecl catalogues[] = {{"Msg", broken}};
  static constexpr ScreenDef def{.formClass = "TBroken", .key = "Broken", .english = "Broken", .arabic = "معطل",
                                 .proc = "Broken", .catalogues = catalogues};
  TRegistries registries;
  RegisterAllScreens(registries);
  RegisterScreenDef(registries, def, [] {});
  EXPECT_EQ(CatalogueFaults(registries.catalogues()), std::vector<std::string>{"TBroken.Msg: item 100 appears twice"});
}

}  // namespace
