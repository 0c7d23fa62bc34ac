// The message catalogue: numbered items, each with an Arabic and an English
// text, from which a form takes its captions, messages and SQL statements.
//
// A screen declares its catalogue as a static table beside its code and gives
// it to the catalogue when the form is made:
//
//   constexpr MsgItem kMsg[] = {
//       {1, "رقم القيد", "Journal No."},
//       {101, "سيتم حذف القيد رقم (@).", "Attempting to delete journal number (@)."},
//       {901, "", "Select Firm_id From User_Firms Where User_id = @", MsgTexts::Sql},
//   };
//   Tx60MsgHolder Msg{"Msg", "JournalList", kMsg};
//   Msg.UseLanguage(session is Arabic);
//   Msg.GetItem(101, {IntToText(journal)});          // message, "@" filled as text
//   CatalogueSql q = Msg.GetSql(901, {userId});       // statement, "@" bound
//   conn.query(q.sql, q.params);
//
// Invariants:
//  1. Item numbers are unique within a catalogue. A table is loaded without
//     asking anything: a number seen twice keeps its first texts (the answer
//     "No" that the replace question defaults to), and the test that walks
//     every catalogue of the program (CatalogueFaults) reports it as a fault.
//  2. After loading a table the items are in ascending order of Item_id;
//     Add appends a new number at the end. Lookup by number is linear from
//     the first item.
//  3. A missing number or a position out of range shows an error box and
//     abandons the event (web::Abandon); nothing else is thrown for them.
//  4. In a message "@" is plain text that the caller's values replace; in a
//     statement every "@" in code (outside literals, quoted names and
//     comments) is a slot that is bound as a parameter, or takes a condition
//     fragment that code built. A value never becomes SQL text.
//  5. A catalogue belongs to one form or session module and is used by one
//     thread at a time; readers (GetItem, GetStrA, GetStrE, GetSql) change
//     nothing, so a worker may read a copy it keeps.
#pragma once

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/db/Value.h"

// One item of a catalogue.
struct MsgHolderItemRec {
  std::int32_t Item_id = 0;
  std::string Name_a;  // Arabic text
  std::string Name_e;  // English text; for a statement, the statement
  friend bool operator==(const MsgHolderItemRec&, const MsgHolderItemRec&) = default;
};

// Which texts an item of a static table must have; the catalogue walk checks
// it, the catalogue itself does not.
enum class MsgTexts : std::uint8_t {
  Both,         // a caption or message: Arabic and English
  Sql,          // a statement in the English text; the Arabic text empty or
                // naming the dataset or field it serves
  ArabicOnly,   // an item whose screen gives it no English text
  EnglishOnly,  // an item whose screen gives it no Arabic text
};

// One row of a screen's static catalogue table.
struct MsgItem {
  std::int32_t id = 0;
  std::string_view arabic;
  std::string_view english;
  MsgTexts texts = MsgTexts::Both;
};

// SQL text that code builds from fixed text and numbers (a date condition, a
// list of account numbers) and writes where a statement's "@" stands. Never
// made from anything typed, picked or read from outside: such values are
// bound as parameters instead. A fragment may carry ":Name" markers but no
// "?" or "@" slots of its own.
struct SqlFragment {
  explicit SqlFragment(std::string sqlText) : text(std::move(sqlText)) {}
  std::string text;
};

// What fills one "@" slot of a statement: a value to bind, or a fragment.
class SqlArg {
public:
  template <class T>
    requires std::constructible_from<db::Value, T> &&
             (!std::same_as<std::remove_cvref_t<T>, SqlFragment>)
  SqlArg(T&& value) : value_(std::forward<T>(value)) {}
  SqlArg(SqlFragment fragment) : fragment_(std::move(fragment.text)), isFragment_(true) {}

  bool isFragment() const { return isFragment_; }
  const db::Value& value() const { return value_; }
  const std::string& fragmentText() const { return fragment_; }

private:
  db::Value value_;
  std::string fragment_;
  bool isFragment_ = false;
};

// A catalogue statement ready to run: each value slot is a "?" in `sql` with
// its value in `params`, in slot order. The statement's ":Name" markers are
// left to the caller (params.set("Firm_id", firm)).
struct CatalogueSql {
  std::string sql;
  db::Params params;
};

class Tx60MsgHolder {
public:
  Tx60MsgHolder() = default;
  // name: the catalogue's component name ("Msg", "Fx"); ownerName: the name
  // of the form or module that holds it. Both appear in error texts.
  explicit Tx60MsgHolder(std::string name, std::string ownerName = {});
  // A catalogue filled from a static table (invariants 1 and 2).
  Tx60MsgHolder(std::string name, std::string ownerName, std::span<const MsgItem> table);

  const std::string& Name() const { return name_; }
  const std::string& OwnerName() const { return ownerName_; }

  // ---- properties ---------------------------------------------------------
  // The component's version text; it cannot be changed.
  static std::string About() { return "v7.2013-10-25"; }
  std::int32_t Count() const { return static_cast<std::int32_t>(items_.size()); }
  // Texts are Base64-encoded in the catalogue text file.
  bool Encrypt() const { return encrypt_; }
  void SetEncrypt(bool on) { encrypt_ = on; }
  // When set, GetItem answers in the language IsArabic names; when clear, in
  // the library's reading order (LibraryBiDiMode: English).
  bool ISintraweb() const { return isIntraweb_; }
  void SetISintraweb(bool on) { isIntraweb_ = on; }
  bool IsArabic() const { return isArabic_; }
  void SetIsArabic(bool on) { isArabic_ = on; }
  // What form preparation does to every catalogue of a form: answer in the
  // session's language from now on.
  void UseLanguage(bool arabic) {
    isIntraweb_ = true;
    isArabic_ = arabic;
  }

  // ---- reading ------------------------------------------------------------
  // The item's text in the current language (see ISintraweb).
  std::string GetItem(std::int32_t id) const;
  // The same with its "@" marks replaced by `values` in order (FillAtMarks).
  std::string GetItem(std::int32_t id, std::initializer_list<std::string_view> values) const;
  std::string GetStrA(std::int32_t id) const;
  // The English text; the way statements are read.
  std::string GetStrE(std::int32_t id) const;
  // The statement of item `id` (its English text) with its "@" slots filled
  // from `args` in order of appearance. A missing item abandons as GetStrE
  // does. Throws std::logic_error when the number of arguments differs from
  // the number of slots, or when the statement or a fragment holds a "?"
  // slot: those are faults of the screen's code, not of its user.
  CatalogueSql GetSql(std::int32_t id, std::initializer_list<SqlArg> args = {}) const;
  // Position of the item, -1 when absent.
  std::int32_t GetIndex(std::int32_t id) const;
  // A copy of the item at a position; out of range abandons.
  MsgHolderItemRec GetItemRec(std::int32_t Index) const;
  const std::vector<MsgHolderItemRec>& Items() const { return items_; }

  // ---- editing (tools and tests; the running screens never edit) ----------
  // Appends a new number; an existing one is overwritten in place only when
  // the user answers Yes to the replace question (default No).
  void Add(std::int32_t id, std::string StrA, std::string StrE);
  // Overwrites the item at a position, number included; out of range abandons.
  void Replace(std::int32_t Index, const MsgHolderItemRec& R);
  // Removes the item with that number; an absent number changes nothing.
  void Delete(std::int32_t id);
  // Removes the item at a position; a position outside changes nothing.
  void DeleteAt(std::int32_t Index);
  void Clear() { items_.clear(); }
  // Clears, then adds every item of `Source` in its order; a null source
  // changes nothing, and neither does assigning a catalogue to itself.
  void Assign(const Tx60MsgHolder* Source);

  // ---- catalogue text file --------------------------------------------------
  // One value per line (CR LF): the item count, then per item its number,
  // the Arabic text, "{$END$}", the English text, "{$END$}". UTF-8. An empty
  // catalogue writes an empty file. A write error shows an error box and the
  // event goes on.
  void SaveToFile(const std::filesystem::path& Filename) const;
  // Clears, then adds the file's items in file order (Add, no sort); the
  // lines of one text are joined without line breaks. A missing file shows
  // an error and abandons, leaving the catalogue unchanged; a read error
  // shows an error box, keeps the items read before it, and the event goes on.
  void LoadFromFile(const std::filesystem::path& Filename);

private:
  // The item with that number; when absent, the error box "[owner.]name" +
  // routine + "Item ID (id) not found." and the event abandoned.
  const MsgHolderItemRec& itemOrAbandon(std::int32_t id, std::string_view routine, bool withOwner) const;

  std::string name_;
  std::string ownerName_;
  std::vector<MsgHolderItemRec> items_;
  bool encrypt_ = false;
  bool isIntraweb_ = false;
  bool isArabic_ = false;
};

// `text` with its "@" marks replaced by `values`: the first "@" by the first
// value, the next "@" after it by the second, and so on. A value's own text
// is never searched again. Marks beyond the values stay; values beyond the
// marks are ignored.
std::string FillAtMarks(std::string_view text, std::initializer_list<std::string_view> values);

// ---- Every catalogue of the program -----------------------------------------
//
// The catalogue walk checks the static tables of every screen. Each screen
// file offers its tables through one function that adds them to a list
// (void ListJournalEditCatalogues(CatalogueList&)); AllCatalogues(), which
// the catalogue tests hold, calls every such function. Nothing registers
// itself at start-up.

struct CatalogueTable {
  std::string_view owner;  // the form or module that holds the catalogue
  std::string_view name;   // the catalogue's name on it ("Msg", "Fx")
  std::span<const MsgItem> items;
};

class CatalogueList {
public:
  void add(std::string_view owner, std::string_view name, std::span<const MsgItem> items) {
    tables_.push_back(CatalogueTable{owner, name, items});
  }
  const std::vector<CatalogueTable>& tables() const { return tables_; }

private:
  std::vector<CatalogueTable> tables_;
};

// The faults of the listed tables, one line each ("TJournalList.Msg: item
// 101 appears twice"), in list order; empty when every table is sound:
// each owner and name listed once, item numbers unique within a table, the
// texts its MsgTexts asks for present (not blank), the text a one-language
// item lacks empty, and every statement readable for its "@" slots (no "?"
// slot, no unclosed literal or comment).
std::vector<std::string> CatalogueFaults(const CatalogueList& list);
