// The message catalogue off a browser session: language selection, table
// loading, lookups and editing, the catalogue text file. What a session's
// user sees of the error boxes is checked in the catalogue's UI tests.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "components/MsgHolder.h"
#include "components/Utils.h"
#include "platform/web/Abandon.h"
#include "tests/support/TempDir.h"

// Readable failures for item lists.
void PrintTo(const MsgHolderItemRec& r, std::ostream* os) {
  *os << "{" << r.Item_id << ", \"" << r.Name_a << "\", \"" << r.Name_e << "\"}";
}

namespace msg_holder_test {

// Listed out of number order on purpose, as loading sorts it to 2, 5, 100, 101, 900. Tests below
// rely on those positions 0 to 4, on item 5 having no Arabic text, and on 900 being a statement.
constexpr MsgItem kTable[] = {
    {101, "نوع السند غير صحيح.", "Incorrect document."},
    {2, "رقم القيد", "Journal No."},
    {100, "لاتوجد سجلات.", "No records."},
    {5, "", "Empty Arabic"},
    {900, "db", "Select Year_id From Years Where Firm_id = @", MsgTexts::Sql},
};

// Returns the numbers in the holder's own order, without sorting, so the tests can check that
// order.
std::vector<std::int32_t> ids(const Tx60MsgHolder& msg) {
  std::vector<std::int32_t> out;
  for (const auto& item : msg.Items()) out.push_back(item.Item_id);
  return out;
}


// Binary mode keeps \n and \r\n exactly as given on every platform. The stream closes on return,
// so the content is on file before a test loads it.
void writeFile(const std::filesystem::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary);
  out << content;
}

// Arabic needs both flags: ISintraweb off with IsArabic on still answers in English. An empty
// Arabic text is returned as it is, with no fallback to the English one.
TEST(MsgHolder, GetItemAnswersInTheLanguageTheFlagsName) {
  struct Case {
    const char* label;
    bool intraweb;
    bool arabic;
    std::int32_t id;
    const char* expected;
  } cases[] = {
      {"fresh catalogue: the library's reading order, English", false, false, 100, "No records."},
      {"IsArabic alone does not switch (off a form)", false, true, 100, "No records."},
      {"prepared for an English session", true, false, 100, "No records."},
      {"prepared for an Arabic session", true, true, 100, "لاتوجد سجلات."},
      {"Arabic session, empty Arabic text stays empty", true, true, 5, ""},
      {"English session, same item", true, false, 5, "Empty Arabic"},
  };
  for (const auto& c : cases) {
    // A new holder for each row keeps the flags of one case out of the next.
    Tx60MsgHolder msg("Msg", "TestForm", kTable);
    msg.SetISintraweb(c.intraweb);
    msg.SetIsArabic(c.arabic);
    EXPECT_EQ(msg.GetItem(c.id), c.expected) << c.label;
  }
}

// One call switches what GetItem answers in, while GetStrA and GetStrE name their language
// themselves and give the same text under either setting.
TEST(MsgHolder, UseLanguageSetsBothFlagsAndGetStrAEIgnoreThem) {
  Tx60MsgHolder msg("Msg", "TestForm", kTable);
  EXPECT_FALSE(msg.ISintraweb());
  EXPECT_FALSE(msg.IsArabic());
  EXPECT_FALSE(msg.Encrypt());
  msg.UseLanguage(true);
  EXPECT_TRUE(msg.ISintraweb());
  EXPECT_EQ(msg.GetItem(101), "نوع السند غير صحيح.");
  EXPECT_EQ(msg.GetStrE(101), "Incorrect document.");
  msg.UseLanguage(false);
  EXPECT_EQ(msg.GetItem(101), "Incorrect document.");
  EXPECT_EQ(msg.GetStrA(101), "نوع السند غير صحيح.");
}

// Values go into whichever language's text is current. The quote in O'Brien is neither escaped nor
// bound, because the result is a message and not SQL.
TEST(MsgHolder, GetItemFillsTheAtMarksOfAMessageAsText) {
  constexpr MsgItem table[] = {
      {103, "محاولة تغيير رقم الحساب (@).", "Attempt to change account code (@)."},
      {101, "@ - @", "Account @: side @"},
  };
  Tx60MsgHolder msg("Msg", "TestForm", table);
  EXPECT_EQ(msg.GetItem(103, {"O'Brien"}), "Attempt to change account code (O'Brien).");
  EXPECT_EQ(msg.GetItem(101, {"12", "Debit"}), "Account 12: side Debit");
  msg.UseLanguage(true);
  EXPECT_EQ(msg.GetItem(103, {"١٢"}), "محاولة تغيير رقم الحساب (١٢).");
}

// The search goes on after an inserted value, not inside it: a second search from the start would
// put "admins" into "ali@corp". Missing values leave their marks standing and surplus values are
// ignored. Here "@@" is two marks, whereas GetSql leaves "@@" alone.
TEST(MsgHolder, FillAtMarksReplacesMarksInOrderAndNeverInsideValues) {
  struct Case {
    const char* label;
    const char* text;
    std::initializer_list<std::string_view> values;
    const char* expected;
  } cases[] = {
      {"one mark", "Journal (@) deleted.", {"7"}, "Journal (7) deleted."},
      {"two marks in order", "From @ to @", {"1", "9"}, "From 1 to 9"},
      {"a value holding @ is not searched", "User @ in group @", {"ali@corp", "admins"},
       "User ali@corp in group admins"},
      {"no mark: unchanged", "No records.", {"7"}, "No records."},
      {"more marks than values: the rest stay", "@ and @", {"x"}, "x and @"},
      {"no values", "Code (@)", {}, "Code (@)"},
      {"marks side by side", "@@", {"a", "b"}, "ab"},
      {"empty value", "[@]", {""}, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillAtMarks(c.text, c.values), c.expected) << c.label;
}

TEST(MsgHolder, ATableLoadsInAscendingOrderWithoutAsking) {
  constexpr MsgItem table[] = {
      {101, "ب", "second"}, {100, "أ", "first"}, {101, "ج", "duplicate"}, {-3, "س", "negative"},
  };
  Tx60MsgHolder msg("Msg", "TestForm", table);
  EXPECT_EQ(ids(msg), (std::vector<std::int32_t>{-3, 100, 101}));
  // A number seen twice keeps its first texts (the replace question's default).
  EXPECT_EQ(msg.GetStrE(101), "second");
  // Four rows give three items, because the second 101 is dropped.
  EXPECT_EQ(msg.Count(), 3);
}

TEST(MsgHolder, LookupsByNumberAndPosition) {
  Tx60MsgHolder msg("Msg", "TestForm", kTable);
  EXPECT_EQ(ids(msg), (std::vector<std::int32_t>{2, 5, 100, 101, 900}));
  // Positions count from 0 in the sorted order, so 100 is at 2 although the table lists it third
  // after 101 and 2; -1 means the number is absent.
  EXPECT_EQ(msg.GetIndex(100), 2);
  EXPECT_EQ(msg.GetIndex(2), 0);
  EXPECT_EQ(msg.GetIndex(77), -1);
  EXPECT_EQ(msg.GetItemRec(3), (MsgHolderItemRec{101, "نوع السند غير صحيح.", "Incorrect document."}));
  EXPECT_EQ(Tx60MsgHolder::About(), "v7.2013-10-25");
}

// Edits by number or position leave the other items in their order. Unlike loading from a table,
// Add does not sort.
TEST(MsgHolder, EditingKeepsOrderAndIgnoresAbsentTargets) {
  Tx60MsgHolder msg("Msg", "TestForm", kTable);
  // A copy taken now, so the later comparison does not look at the edited list itself.
  const auto before = msg.Items();

  msg.Delete(77);
  msg.DeleteAt(-1);
  // Five items make 4 the last position; 5 is the first one past the end.
  msg.DeleteAt(5);
  EXPECT_EQ(msg.Items(), before) << "absent number and positions outside change nothing";

  msg.Add(50, "خمسون", "Fifty");
  EXPECT_EQ(ids(msg), (std::vector<std::int32_t>{2, 5, 100, 101, 900, 50})) << "a new number goes at the end";

  // Outside a session nobody can answer Yes: the default No keeps the texts.
  msg.Add(100, "x", "replaced");
  EXPECT_EQ(msg.GetStrE(100), "No records.");
  // The five loaded items and the new 50; the declined replacement added no second 100.
  EXPECT_EQ(msg.Count(), 6);

  msg.Delete(100);
  EXPECT_EQ(ids(msg), (std::vector<std::int32_t>{2, 5, 101, 900, 50}));
  // Removes by position, so this takes item 2, the first in the list.
  msg.DeleteAt(0);
  EXPECT_EQ(ids(msg), (std::vector<std::int32_t>{5, 101, 900, 50}));

  // Replacing works by position and may change the number too: position 1 held 101 and now holds
  // 333, and lookups by number must follow.
  msg.Replace(1, MsgHolderItemRec{333, "ع", "Renumbered"});
  EXPECT_EQ(msg.GetIndex(101), -1);
  EXPECT_EQ(msg.GetIndex(333), 1);
  EXPECT_EQ(msg.GetStrE(333), "Renumbered");

  msg.Clear();
  EXPECT_EQ(msg.Count(), 0);
}

TEST(MsgHolder, AssignCopiesTheItemsInTheirOrder) {
  Tx60MsgHolder source("Fx", "TestForm", kTable);
  source.Add(1, "واحد", "One");  // stored last, out of number order
  // Starts with only the first two table rows and another name, so the copied items and the kept
  // name can both be seen.
  Tx60MsgHolder target("Msg", "Other", std::span<const MsgItem>(kTable, 2));
  target.Assign(&source);
  EXPECT_EQ(target.Items(), source.Items());

  target.Assign(nullptr);
  EXPECT_EQ(target.Items(), source.Items()) << "no source changes nothing";
  // Clearing the target before copying would lose everything when source and target are the same
  // object.
  target.Assign(&target);
  EXPECT_EQ(target.Items(), source.Items()) << "assigning to itself keeps the items";
  EXPECT_EQ(target.Name(), "Msg");
}

// Reading or replacing something absent throws web::Abandon, while Delete and DeleteAt ignore it.
// The catalogue has to stay unchanged after each failure.
TEST(MsgHolder, MissingItemsAndBadPositionsAbandonTheEvent) {
  Tx60MsgHolder msg("Msg", "TestForm", kTable);
  const auto before = msg.Items();
  EXPECT_THROW(msg.GetItem(999), web::Abandon);
  EXPECT_THROW(msg.GetStrA(999), web::Abandon);
  EXPECT_THROW(msg.GetStrE(999), web::Abandon);
  EXPECT_THROW(msg.GetItem(999, {"x"}), web::Abandon);
  EXPECT_THROW(msg.GetSql(999), web::Abandon);
  EXPECT_THROW(msg.GetItemRec(-1), web::Abandon);
  EXPECT_THROW(msg.GetItemRec(5), web::Abandon);
  EXPECT_THROW(msg.Replace(5, MsgHolderItemRec{1, "a", "b"}), web::Abandon);
  EXPECT_THROW(msg.Replace(-1, MsgHolderItemRec{1, "a", "b"}), web::Abandon);
  EXPECT_EQ(msg.Items(), before);
  // The last valid position still works.
  EXPECT_EQ(msg.GetItemRec(4).Item_id, 900);
}

// ---- catalogue text file ------------------------------------------------------

TEST(MsgHolderFile, SaveWritesOneValuePerLine) {
  testsupport::TempDir dir;
  constexpr MsgItem table[] = {{100, "لاتوجد سجلات.", "No records."}, {7, "", "Line one\r\nline two"}};
  Tx60MsgHolder msg("Msg", "TestForm", table);
  msg.SaveToFile(dir.path() / "msg.txt");
  // The count comes first, then for each item its number, the Arabic text and the English text,
  // each text closed by an {$END$} line. An empty text still takes one empty line. Item 7 precedes
  // 100 because the table was sorted on loading.
  EXPECT_EQ(testsupport::ReadFile(dir.path() / "msg.txt"),
            "2\r\n"
            "7\r\n\r\n{$END$}\r\nLine one\r\nline two\r\n{$END$}\r\n"
            "100\r\nلاتوجد سجلات.\r\n{$END$}\r\nNo records.\r\n{$END$}\r\n");
}

TEST(MsgHolderFile, RoundTripKeepsNumbersAndTexts) {
  testsupport::TempDir dir;
  for (bool encrypt : {false, true}) {
    Tx60MsgHolder msg("Msg", "TestForm");
    // The file does not say whether its texts are encoded, so the reading holder has to be given
    // the same setting as the writing one.
    msg.SetEncrypt(encrypt);
    msg.Add(101, "سطر\r\nثان", "first line\nsecond line");
    msg.Add(100, "", "No records.");
    // The end mark counts only when it is alone on its line, so a text that merely contains it
    // survives. Outer blanks and negative numbers are kept too.
    msg.Add(-4, "{$END$} inside", "  spaced  ");
    const auto file = dir.path() / (encrypt ? "enc.txt" : "plain.txt");
    msg.SaveToFile(file);

    Tx60MsgHolder back("Msg2", "TestForm");
    back.SetEncrypt(encrypt);
    // An item that must be gone after loading, since the file replaces the catalogue and does not
    // add to it.
    back.Add(1, "old", "old");
    back.LoadFromFile(file);
    // Plain texts lose their line breaks; Base64 keeps a text on one line,
    // so an encrypted one comes back whole.
    const std::vector<MsgHolderItemRec> expected = {
        encrypt ? MsgHolderItemRec{101, "سطر\r\nثان", "first line\nsecond line"}
                : MsgHolderItemRec{101, "سطرثان", "first linesecond line"},
        {100, "", "No records."},
        {-4, "{$END$} inside", "  spaced  "},
    };
    EXPECT_EQ(back.Items(), expected) << (encrypt ? "encrypted" : "plain");
  }
}

TEST(MsgHolderFile, EncryptedFileHoldsBase64Texts) {
  testsupport::TempDir dir;
  Tx60MsgHolder msg("Msg", "TestForm");
  msg.SetEncrypt(true);
  msg.Add(100, "لا", "No records.");
  msg.SaveToFile(dir.path() / "enc.txt");
  // Only the texts are encoded; the count, the number and the {$END$} lines stay readable.
  EXPECT_EQ(testsupport::ReadFile(dir.path() / "enc.txt"),
            "1\r\n100\r\n" + EncodeBase64("لا") + "\r\n{$END$}\r\nTm8gcmVjb3Jkcy4=\r\n{$END$}\r\n");
}

// An empty catalogue is written without even a count of 0, so the reader has to take a file of no
// bytes as no items and still clear what it held.
TEST(MsgHolderFile, EmptyCatalogueWritesAnEmptyFileThatReadsBackEmpty) {
  testsupport::TempDir dir;
  Tx60MsgHolder empty("Msg", "TestForm");
  empty.SaveToFile(dir.path() / "empty.txt");
  EXPECT_EQ(testsupport::ReadFile(dir.path() / "empty.txt"), "");
  Tx60MsgHolder msg("Msg", "TestForm", kTable);
  msg.LoadFromFile(dir.path() / "empty.txt");
  EXPECT_EQ(msg.Count(), 0);
}

TEST(MsgHolderFile, LoadingKeepsFileOrderAndLetsAddDecideDuplicates) {
  testsupport::TempDir dir;
  // Bare \n line ends are read as well as the \r\n that saving writes. The count of 3 includes the
  // repeated 101, although only two items result.
  writeFile(dir.path() / "f.txt",
            "3\n101\nب\n{$END$}\nsecond\n{$END$}\n100\nأ\n{$END$}\nfirst\n{$END$}\n"
            "101\nج\n{$END$}\nagain\n{$END$}\n");
  Tx60MsgHolder msg("Msg", "TestForm");
  msg.LoadFromFile(dir.path() / "f.txt");
  EXPECT_EQ(ids(msg), (std::vector<std::int32_t>{101, 100})) << "file order, no sort";
  EXPECT_EQ(msg.GetStrE(101), "second") << "the replace question answered No off a session";
}

TEST(MsgHolderFile, MissingFileAbandonsAndLeavesTheCatalogue) {
  testsupport::TempDir dir;
  Tx60MsgHolder msg("Msg", "TestForm", kTable);
  const auto before = msg.Items();
  // The old items are given up only once the file can be read: a missing file leaves them, while a
  // damaged one replaces them, as the next test shows.
  EXPECT_THROW(msg.LoadFromFile(dir.path() / "none.txt"), web::Abandon);
  EXPECT_EQ(msg.Items(), before);
}

// A damaged file stops the reading at the first bad item without throwing. The items completed
// before it stay; one that lacks its last {$END$} line is dropped whole.
TEST(MsgHolderFile, ReadErrorsKeepTheItemsReadBeforeThemAndGoOn) {
  testsupport::TempDir dir;
  struct Case {
    const char* label;
    const char* content;
    std::vector<std::int32_t> kept;
  } cases[] = {
      {"count is no number", "two\n1\na\n{$END$}\nb\n{$END$}\n", {}},
      {"second number is no number", "2\n1\na\n{$END$}\nb\n{$END$}\nx9\nc\n{$END$}\nd\n{$END$}\n", {1}},
      {"file ends inside a text", "2\n1\na\n{$END$}\nb\n{$END$}\n2\nc\n{$END$}\nd\n", {1}},
      {"file ends before an item", "3\n1\na\n{$END$}\nb\n{$END$}\n", {1}},
  };
  for (const auto& c : cases) {
    writeFile(dir.path() / "bad.txt", c.content);
    Tx60MsgHolder msg("Msg", "TestForm", kTable);
    EXPECT_NO_THROW(msg.LoadFromFile(dir.path() / "bad.txt")) << c.label;
    // The items of kTable are gone in every case, even where the count itself cannot be read and
    // nothing replaces them.
    EXPECT_EQ(ids(msg), c.kept) << c.label;
  }
  Tx60MsgHolder encrypted("Msg", "TestForm");
  encrypted.SetEncrypt(true);
  // The first item decodes to "a" and "b"; "abc" is not a whole number of four-character Base64
  // groups, so the second item fails.
  writeFile(dir.path() / "bad64.txt", "2\n1\nYQ==\n{$END$}\nYg==\n{$END$}\n2\nabc\n{$END$}\nYg==\n{$END$}\n");
  EXPECT_NO_THROW(encrypted.LoadFromFile(dir.path() / "bad64.txt"));
  EXPECT_EQ(encrypted.Items(), (std::vector<MsgHolderItemRec>{{1, "a", "b"}})) << "damaged Base64 stops the read";
}

TEST(MsgHolderFile, ATextHoldingAnEndLineIsNotWrittenPlain) {
  testsupport::TempDir dir;
  const auto file = dir.path() / "msg.txt";
  writeFile(file, "earlier content");
  // The mark alone, between other lines, and on a last line after a bare \n: each would be read
  // back as the end of the text and shift all that follows.
  for (const char* text : {"{$END$}", "a\r\n{$END$}\r\nb", "a\n{$END$}"}) {
    Tx60MsgHolder msg("Msg", "TestForm");
    msg.Add(5, "x", text);
    EXPECT_NO_THROW(msg.SaveToFile(file)) << text;
    // The refusal has to come before the file is opened for writing, or the earlier content would
    // already be cut off.
    EXPECT_EQ(testsupport::ReadFile(file), "earlier content") << "a file that would read back shifted: " << text;
    // Base64 carries any text.
    msg.SetEncrypt(true);
    msg.SaveToFile(file);
    Tx60MsgHolder back("Msg", "TestForm");
    back.SetEncrypt(true);
    back.LoadFromFile(file);
    EXPECT_EQ(back.Items(), msg.Items()) << text;
    // The encoded save replaced the file, so the content is put back for the next text's check.
    writeFile(file, "earlier content");
  }
}

TEST(MsgHolderFile, WriteErrorGoesOnWithoutThrowing) {
  testsupport::TempDir dir;
  Tx60MsgHolder msg("Msg", "TestForm", kTable);
  // The folder does not exist, so the file cannot be opened. Saving neither creates the folder nor
  // throws, in contrast to loading a missing file, which abandons the event.
  EXPECT_NO_THROW(msg.SaveToFile(dir.path() / "no-such-folder" / "msg.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "no-such-folder"));
}

}  // namespace
