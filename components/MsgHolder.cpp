// The message catalogue: lookups, editing, the catalogue text file, the
// filling of "@" marks and slots, and the walk over the program's tables.
#include "components/MsgHolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>

#include "components/Dialogs.h"
#include "components/Utils.h"
#include "platform/db/Sql.h"

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kEndLine = "{$END$}";

// The catalogue speaks to the user only through the library's box routines:
// an error box, the same followed by abandoning the event, and the replace
// question (default No). Off a session nothing is shown and the question
// answers No.
void errorAndGoOn(const std::string& text) { ErrorBox(text); }
// The call to ErrorBoxAbort must not return: itemOrAbandon ends with this call and has no return
// statement behind it.
[[noreturn]] void errorAndAbandon(const std::string& text) { ErrorBoxAbort(text); }
bool askYesDefaultNo(const std::string& text) { return SelectYesBox(text, false); }

std::string notFoundText(std::string_view prefix, std::int32_t id) {
  return std::string(prefix) + std::string(kCrLf) + "Item ID (" + std::to_string(id) + ") not found.";
}

// For name "Msgs", routine ".Replace" and index 7 the box reads "Msgs.Replace", a line break, then
// "Index (7) out of range."
std::string outOfRangeText(const std::string& name, std::string_view routine, std::int32_t index) {
  return name + std::string(routine) + std::string(kCrLf) + "Index (" + std::to_string(index) +
         ") out of range.";
}

// ---- "@" slots of a statement -------------------------------------------------
//
// SQL text is read as the data layer reads it (db::skipNonCode): literals,
// quoted names, comments and dollar quotes are not code.

struct SlotScan {
  // Byte offsets into the scanned text, ascending, so GetSql can cut the statement from left to
  // right in one pass.
  std::vector<std::size_t> atSlots;  // positions of "@" slots, in order
  std::size_t questionSlots = 0;     // "?" in code
  // When set, the scan stopped there, so the two slot results cover only the text before the
  // unclosed piece.
  bool unclosed = false;             // a literal, quoted name or comment runs to the end
};

// Walks the text once: at each position the data layer first skips whatever is not code, and only
// a character it leaves alone is tested as a slot.
SlotScan scanSlots(std::string_view s) {
  SlotScan out;
  std::size_t i = 0;
  while (i < s.size()) {
    const db::NonCodeSpan skipped = db::skipNonCode(s, i);
    if (!skipped.closed) {
      out.unclosed = true;
      break;
    }
    const std::size_t j = skipped.end;
    // The end moved, so a non-code span was skipped. The loop starts over because another may
    // follow directly, such as a literal right after a comment.
    if (j != i) {
      i = j;
      continue;
    }
    if (s[i] == '@') {
      // Both characters are consumed together, so the second is not taken for a slot. In "@@@" the
      // first two are passed over and only the third, at offset 2, is a slot.
      if (i + 1 < s.size() && s[i + 1] == '@') {  // "@@": not a slot
        i += 2;
        continue;
      }
      out.atSlots.push_back(i);
    } else if (s[i] == '?') {
      ++out.questionSlots;
    }
    ++i;
  }
  return out;
}

// ---- the catalogue text file --------------------------------------------------

std::string encodeText(bool encrypt, std::string_view text) {
  return encrypt ? EncodeBase64(text) : std::string(text);
}

// Whether a plain text, written as it stands, holds a line that reads as the
// end of its text.
bool holdsEndLine(std::string_view text) {
  // Splits lines as LineReader does, at LF with one trailing CR dropped, so that both agree on
  // what an end line is. The match is exact: a line with a blank before the mark does not count.
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == kEndLine) return true;
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
  }
  return false;
}

struct ReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the catalogue file line by line and counts lines for the error messages. It keeps a
// reference to the stream, which must outlive it.
class LineReader {
public:
  explicit LineReader(std::istream& in) : in_(in) {}
  bool next(std::string& line) {
    if (!std::getline(in_, line)) return false;
    ++number_;
    // The file is opened in binary mode, so the CR of a CR LF line end is still there and would
    // spoil the integer and end-mark comparisons.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
  }
  std::string nextOrFail() {
    std::string line;
    // number_ still holds the last line that was read, hence "after line".
    if (!next(line)) throw ReadError("Unexpected end of file after line " + std::to_string(number_) + ".");
    return line;
  }
  std::int32_t nextInt() {
    std::string line = nextOrFail();
    auto value = TryStrToInt(line);
    if (!value) {
      throw ReadError("Line " + std::to_string(number_) + ": '" + line + "' is not a valid integer value.");
    }
    return *value;
  }
  // The lines up to the next "{$END$}" line, joined without line breaks.
  std::string nextText() {
    std::string text;
    for (;;) {
      std::string line = nextOrFail();
      // An empty text is stored as one empty line before the mark, so it comes back empty.
      if (line == kEndLine) return text;
      text += line;
    }
  }

private:
  std::istream& in_;
  int number_ = 0;
};

}  // namespace

// ---- construction -------------------------------------------------------------

Tx60MsgHolder::Tx60MsgHolder(std::string name, std::string ownerName)
    : name_(std::move(name)), ownerName_(std::move(ownerName)) {}

// Repeated ids are dropped in table order before the sort, so which texts survive depends on the
// table and not on the sorting.
Tx60MsgHolder::Tx60MsgHolder(std::string name, std::string ownerName, std::span<const MsgItem> table)
    : Tx60MsgHolder(std::move(name), std::move(ownerName)) {
  items_.reserve(table.size());
  std::set<std::int32_t> seen;
  for (const MsgItem& item : table) {
    if (!seen.insert(item.id).second) continue;  // invariant 1: the first texts stay
    items_.push_back(MsgHolderItemRec{item.id, std::string(item.arabic), std::string(item.english)});
  }
  // Only the starting order is by id; Add later appends at the end whatever the id.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const MsgHolderItemRec& a, const MsgHolderItemRec& b) { return a.Item_id < b.Item_id; });
}

// ---- reading ----------------------------------------------------------------

std::int32_t Tx60MsgHolder::GetIndex(std::int32_t id) const {
  // A linear search, since the list does not stay sorted once Add has appended. A binary search
  // here would miss items.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].Item_id == id) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Shared lookup of the text getters. The reference points into items_ and is good only until the
// list is next edited, so the getters return copies.
const MsgHolderItemRec& Tx60MsgHolder::itemOrAbandon(std::int32_t id, std::string_view routine,
                                                     bool withOwner) const {
  const std::int32_t index = GetIndex(id);
  if (index >= 0) return items_[static_cast<std::size_t>(index)];
  const std::string prefix = (withOwner ? ownerName_ + "." : std::string()) + name_ + std::string(routine);
  errorAndAbandon(notFoundText(prefix, id));
}

std::string Tx60MsgHolder::GetItem(std::int32_t id) const {
  const MsgHolderItemRec& item = itemOrAbandon(id, ".GetItem", false);
  // Catalogues off a form (the session module's) follow the library's
  // reading order, which is left to right: they answer in English.
  const bool arabic = isIntraweb_ ? isArabic_ : LibraryBiDiMode == BiDiMode::RightToLeft;
  return arabic ? item.Name_a : item.Name_e;
}

// Values go in by position into whichever language was chosen, so the Arabic and English texts
// must hold their marks in the same order.
std::string Tx60MsgHolder::GetItem(std::int32_t id, std::initializer_list<std::string_view> values) const {
  return FillAtMarks(GetItem(id), values);
}

std::string Tx60MsgHolder::GetStrA(std::int32_t id) const { return itemOrAbandon(id, ".GetStrA", true).Name_a; }

std::string Tx60MsgHolder::GetStrE(std::int32_t id) const { return itemOrAbandon(id, ".GetStrE", true).Name_e; }

// Turns the English text into a statement with bound values: each "@" becomes either "?" plus a
// parameter or the text of a fragment. Any mismatch throws before a statement is handed out.
CatalogueSql Tx60MsgHolder::GetSql(std::int32_t id, std::initializer_list<SqlArg> args) const {
  const std::string statement = GetStrE(id);
  const std::string where = ownerName_ + "." + name_ + " item " + std::to_string(id);
  const SlotScan scan = scanSlots(statement);
  // Tested first because the slot counts are incomplete when the scan broke off.
  if (scan.unclosed) throw std::logic_error(where + ": unclosed literal or comment");
  // "?" is what this method writes for a bound value; one already in the text would take a value
  // meant for another slot.
  if (scan.questionSlots != 0) throw std::logic_error(where + ": \"?\" slot in a catalogue statement");
  // Equal counts are also what keeps the arg iterator below from running past the end of args.
  if (scan.atSlots.size() != args.size()) {
    throw std::logic_error(where + ": " + std::to_string(scan.atSlots.size()) + " \"@\" slots, " +
                           std::to_string(args.size()) + " arguments");
  }
  CatalogueSql out;
  std::size_t from = 0;
  auto arg = args.begin();
  for (std::size_t at : scan.atSlots) {
    // Copies the text between the previous slot and this one. "a=@ and b=@" has slots at 2 and 10;
    // with the value 5 and the fragment "x+1" it becomes "a=? and b=x+1" with one parameter.
    out.sql.append(statement, from, at - from);
    from = at + 1;
    if (arg->isFragment()) {
      // The fragment is scanned on its own: an open literal in it would swallow the statement text
      // that follows, and a "?" would claim a slot without a value.
      const SlotScan inner = scanSlots(arg->fragmentText());
      if (inner.unclosed || inner.questionSlots != 0 || !inner.atSlots.empty()) {
        throw std::logic_error(where + ": a fragment must be closed SQL without \"?\" or \"@\" slots");
      }
      out.sql += arg->fragmentText();
    } else {
      out.sql += '?';
      // Added in the same step as its "?", so the order of parameters is the order of slots.
      out.params.add(arg->value());
    }
    ++arg;
  }
  out.sql.append(statement, from);
  // The connection finds the slots again with the data layer's scanner; a
  // disagreement would bind values to the wrong slots, so it is refused here.
  std::size_t positional = 0;
  for (const db::Slot& slot : db::parseMarkers(out.sql, db::PlaceholderStyle::QuestionNumber).slots) {
    if (!slot.isNamed()) ++positional;
  }
  if (positional != out.params.positionalValues().size()) {
    throw std::logic_error(where + ": the statement's slots do not read the same to the data layer");
  }
  return out;
}

MsgHolderItemRec Tx60MsgHolder::GetItemRec(std::int32_t Index) const {
  if (Index < 0 || Index >= Count()) errorAndAbandon(outOfRangeText(name_, ".GetItemRec", Index));
  return items_[static_cast<std::size_t>(Index)];
}

// ---- editing ------------------------------------------------------------------

void Tx60MsgHolder::Add(std::int32_t id, std::string StrA, std::string StrE) {
  const std::int32_t index = GetIndex(id);
  if (index < 0) {
    // Appended at the end, so the positions of existing items do not change.
    items_.push_back(MsgHolderItemRec{id, std::move(StrA), std::move(StrE)});
    return;
  }
  // On No both old texts stay. On Yes the texts are replaced in place, and the item keeps its
  // position.
  if (!askYesDefaultNo("Item number " + std::to_string(id) + " already exists. Do you want to replace ?")) return;
  MsgHolderItemRec& item = items_[static_cast<std::size_t>(index)];
  item.Name_a = std::move(StrA);
  item.Name_e = std::move(StrE);
}

// Index is a position, not an id, and the whole record is overwritten, its id included.
void Tx60MsgHolder::Replace(std::int32_t Index, const MsgHolderItemRec& R) {
  if (Index < 0 || Index >= Count()) errorAndAbandon(outOfRangeText(name_, ".Replace", Index));
  items_[static_cast<std::size_t>(Index)] = R;
}

// For an unknown id GetIndex gives -1, which DeleteAt ignores, so deleting a missing item does
// nothing.
void Tx60MsgHolder::Delete(std::int32_t id) { DeleteAt(GetIndex(id)); }

// Unlike Replace and GetItemRec, a position out of range is passed over silently. Items behind the
// deleted one move down by one.
void Tx60MsgHolder::DeleteAt(std::int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  items_.erase(items_.begin() + Index);
}

void Tx60MsgHolder::Assign(const Tx60MsgHolder* Source) {
  // Without the self test, Clear would empty the source before it is copied.
  if (Source == nullptr || Source == this) return;
  Clear();
  for (const MsgHolderItemRec& item : Source->items_) Add(item.Item_id, item.Name_a, item.Name_e);
}

// ---- catalogue text file ---------------------------------------------------------

void Tx60MsgHolder::SaveToFile(const std::filesystem::path& Filename) const {
  // Such a text would end early when read back and shift every later line.
  for (const MsgHolderItemRec& item : items_) {
    // Encoded texts need no check, since Base64 has no "{" character. All items are checked before
    // the file is opened, so a refusal leaves an existing file as it was.
    if (!encrypt_ && (holdsEndLine(item.Name_a) || holdsEndLine(item.Name_e))) {
      errorAndGoOn(name_ + ".SaveToFile" + std::string(kCrLf) + "Item ID (" + std::to_string(item.Item_id) +
                   ") holds a \"" + std::string(kEndLine) + "\" line; the file is not written.");
      return;
    }
  }
  // Layout: the item count, then for each item its id, the Arabic text, an end mark, the English
  // text and an end mark, so one item with single-line texts takes six lines. An empty catalogue
  // gives an empty file, which LoadFromFile accepts.
  std::string content;
  if (!items_.empty()) {
    content = std::to_string(items_.size()) + std::string(kCrLf);
    for (const MsgHolderItemRec& item : items_) {
      content += std::to_string(item.Item_id) + std::string(kCrLf);
      content += encodeText(encrypt_, item.Name_a) + std::string(kCrLf) + std::string(kEndLine) + std::string(kCrLf);
      content += encodeText(encrypt_, item.Name_e) + std::string(kCrLf) + std::string(kEndLine) + std::string(kCrLf);
    }
  }
  std::ofstream out(Filename, std::ios::binary | std::ios::trunc);
  if (out) out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closing flushes the buffer, so a write error may show only here; it sets the stream's fail
  // state, which the next test catches.
  if (out) out.close();
  if (!out) {
    // Saved before the message is built, because those calls may change errno.
    const int err = errno;
    errorAndGoOn(name_ + ".SaveToFile" + std::string(kCrLf) + "Cannot write file \"" + Filename.string() +
                 "\": " + std::strerror(err != 0 ? err : EIO));
  }
}

void Tx60MsgHolder::LoadFromFile(const std::filesystem::path& Filename) {
  std::error_code ec;
  // Checked before Clear, so a missing file leaves the current items in place.
  if (!std::filesystem::exists(Filename, ec)) {
    errorAndAbandon(name_ + ".LoadFromFile" + std::string(kCrLf) + "File not found.");
  }
  // From here on the old items are gone; if a later line fails, the items added up to then remain.
  Clear();
  std::ifstream in(Filename, std::ios::binary);
  try {
    if (!in || std::filesystem::is_directory(Filename, ec)) {
      throw ReadError("Cannot open file \"" + Filename.string() + "\".");
    }
    LineReader reader(in);
    std::string first;
    // An empty file, or one holding a single empty line, is an empty catalogue and no error.
    if (!reader.next(first) || (first.empty() && in.peek() == std::char_traits<char>::eof())) return;
    auto count = TryStrToInt(first);
    if (!count || *count < 0) throw ReadError("Line 1: '" + first + "' is not a valid item count.");
    // Exactly the announced number of items is read; lines after the last one are not looked at.
    for (std::int32_t i = 0; i < *count; ++i) {
      const std::int32_t id = reader.nextInt();
      std::string arabic = reader.nextText();
      std::string english = reader.nextText();
      // The file does not say whether it is encoded, so encrypt_ must be set as it was when the
      // file was saved.
      if (encrypt_) {
        arabic = DecodeBase64(arabic);
        english = DecodeBase64(english);
      }
      // An id that is already in the list goes through the replace question of Add.
      Add(id, std::move(arabic), std::move(english));
    }
  } catch (const std::runtime_error& e) {  // ReadError, and Base64 of a damaged file
    errorAndGoOn(name_ + ".LoadFromFile" + std::string(kCrLf) + e.what());
  }
}

// ---- "@" marks in messages --------------------------------------------------------

std::string FillAtMarks(std::string_view text, std::initializer_list<std::string_view> values) {
  // The search runs over the original text only, so an "@" inside a value is not filled: "@ of @"
  // with the single value "a@b" gives "a@b of @". Marks without a value stay, and "@@" is no
  // exception here, unlike in scanSlots.
  std::string out;
  std::size_t from = 0;
  for (std::string_view value : values) {
    const std::size_t at = text.find('@', from);
    // Values left over when the marks run out are dropped.
    if (at == std::string_view::npos) break;
    out.append(text.substr(from, at - from));
    out.append(value);
    from = at + 1;
  }
  out.append(text.substr(from));
  return out;
}

// ---- the catalogue walk -------------------------------------------------------------

std::vector<std::string> CatalogueFaults(const CatalogueList& list) {
  // Faults are collected rather than thrown, so one walk reports them all; an empty result means
  // none was found.
  std::vector<std::string> faults;
  std::set<std::pair<std::string_view, std::string_view>> tablesSeen;
  for (const CatalogueTable& table : list.tables()) {
    const std::string where = std::string(table.owner) + "." + std::string(table.name);
    if (table.owner.empty() || table.name.empty()) faults.push_back(where + ": owner or name missing");
    if (!tablesSeen.insert({table.owner, table.name}).second) faults.push_back(where + ": listed twice");
    std::map<std::int32_t, int> uses;
    for (const MsgItem& item : table.items) {
      const std::string at = where + ": item " + std::to_string(item.id);
      // Tested for exactly 2, so an id used three times is still reported once.
      if (++uses[item.id] == 2) faults.push_back(at + " appears twice");
      // A text of blanks counts as missing where one is required, yet the single-language cases
      // below report it as present in the other language, as they test for empty.
      const bool hasA = !IsBlank(item.arabic);
      const bool hasE = !IsBlank(item.english);
      switch (item.texts) {
        case MsgTexts::Both:
          if (!hasA) faults.push_back(at + " has no Arabic text");
          if (!hasE) faults.push_back(at + " has no English text");
          break;
        case MsgTexts::Sql: {
          // Without a statement there is nothing to scan. The Arabic text of a statement item is
          // not examined.
          if (!hasE) {
            faults.push_back(at + " has no statement");
            break;
          }
          const SlotScan scan = scanSlots(item.english);
          if (scan.unclosed) faults.push_back(at + ": unclosed literal or comment in the statement");
          if (scan.questionSlots != 0) faults.push_back(at + ": \"?\" in the statement; catalogue slots are \"@\"");
          break;
        }
        case MsgTexts::ArabicOnly:
          if (!hasA) faults.push_back(at + " has no Arabic text");
          if (!item.english.empty()) faults.push_back(at + " is Arabic only but has an English text");
          break;
        case MsgTexts::EnglishOnly:
          if (!hasE) faults.push_back(at + " has no English text");
          if (!item.arabic.empty()) faults.push_back(at + " is English only but has an Arabic text");
          break;
      }
    }
  }
  return faults;
}
