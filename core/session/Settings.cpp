// The settings record and its table (see Settings.h).
#include "core/session/Settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <exception>
#include <set>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "components/LogFile.h"
#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/session/FirmYear.h"
#include "platform/db/Connection.h"
#include "platform/secrets/StoredSecret.h"

namespace {

// Decides how a field's text is parsed and written. It must agree with the member's C++ type: Int
// goes with int32_t, BigInt with int64_t, and both Text and Secret with std::string. A mismatch
// still compiles, but std::get then throws std::bad_variant_access when the field is loaded or
// saved.
enum class Kind { Bool, Int, BigInt, Text, Secret };
using Ref = std::variant<bool*, std::int32_t*, std::int64_t*, std::string*>;

// One stored field of the record: its key, its type and where it lives.
struct Field {
  // Both views point at string literals, so a Field can be copied freely into the step lists
  // without owning any text.
  std::string_view key;
  Kind kind;
  // Returns a pointer into the record it is given, so one constant Field serves any record; the
  // pointer lives no longer than that record.
  Ref (*ref)(TSetupDataRec&);
  // Written in stored form and parsed like a stored value, so it has to convert for its kind;
  // readStep ignores the result of assigning a default.
  std::string_view defaultText;
};

// The key is the member's name turned into text, so renaming a member of the record also changes
// the name of its stored row, and existing values would no longer be found.
#define TX_FIELD(kind, member, def) \
  Field { #member, Kind::kind, [](TSetupDataRec& r) -> Ref { return &r.member; }, def }
// For array elements, whose key is given separately because it need not match the C++ index.
#define TX_ELEMENT(key, member, index, def) \
  Field { key, Kind::Text, [](TSetupDataRec& r) -> Ref { return &r.member[index]; }, def }

// System rows are stored under user 0, User rows under the id passed to the load or save.
enum class Scope { System, User };
// The same Field may appear under both scopes; the position in the list then decides which value
// ends up in the record.
struct Step {
  Field field;
  Scope scope;
};

// Fields whose default depends on the program folder and the scope.
constexpr std::string_view kBackupPathKey = "BackupPath";

// Loaded but absent from saveSteps, so a save leaves its row alone. BackupLastDate is treated the
// same way.
const Field fVersion = TX_FIELD(Text, Version, "5.0.5");
const Field fDoBackup = TX_FIELD(Bool, DoBackup, "False");
// The empty default is a placeholder: defaultText replaces it with a folder under the program
// folder.
const Field fBackupPath = TX_FIELD(Text, BackupPath, "");
const Field fBackupLastDate = TX_FIELD(Int, BackupLastDate, "0");
const Field fBackupCount = TX_FIELD(Int, BackupCount, "10");
// A load reads this row, which also queues it for creation when missing, but deriveFirmAndYear
// then replaces the value with the name from Firms.
const Field fFirmName = TX_FIELD(Text, FirmName, "إسم المنشأة");
const Field fFooterText = TX_FIELD(Text, FooterText, "إسم المنشأة");
const Field fTimeAM_PM = TX_FIELD(Bool, TimeAM_PM, "False");
const Field fUseHijri = TX_FIELD(Bool, UseHijri, "False");
const Field fDateFormat = TX_FIELD(Text, DateFormat, "dd/mm/yyyy");
const Field fDateSeparator = TX_FIELD(Text, DateSeparator, "-");
const Field fFirm_id = TX_FIELD(Int, Firm_id, "0");
const Field fYear_id = TX_FIELD(Int, Year_id, "0");
const Field fJournal_id = TX_FIELD(Int, Journal_id, "0");
const Field fCurr[4] = {TX_ELEMENT("Curr[0]", Curr, 0, "ريال"), TX_ELEMENT("Curr[1]", Curr, 1, "ريالان"),
                        TX_ELEMENT("Curr[2]", Curr, 2, "ريالات"), TX_ELEMENT("Curr[3]", Curr, 3, "ريالاً")};
// The stored keys count from 1 while the array counts from 0, so "Auditor[1]" fills Auditor[0].
// The Curr keys above use the C++ index unchanged.
const Field fAuditor[3] = {TX_ELEMENT("Auditor[1]", Auditor, 0, "أعده"), TX_ELEMENT("Auditor[2]", Auditor, 1, "راجعه"),
                           TX_ELEMENT("Auditor[3]", Auditor, 2, "يعتمد ،،\r\nالمدير المالي")};

const Field fAutoMailSendLastDate = TX_FIELD(Int, AutoMailSendLastDate, "0");
const Field fAllowMailSender = TX_FIELD(Bool, AllowMailSender, "False");
const Field fMail_SenderAdress = TX_FIELD(Text, Mail_SenderAdress, "0");
const Field fMail_SenderPassword = TX_FIELD(Secret, Mail_SenderPassword, "0");
const Field fMail_Host = TX_FIELD(Text, Mail_Host, "smtp.gmail.com");
const Field fMail_Port = TX_FIELD(Int, Mail_Port, "587");
const Field fMail_BCC = TX_FIELD(Text, Mail_BCC, "");
const Field fMail_CC = TX_FIELD(Text, Mail_CC, "");
const Field fMail_Automatic = TX_FIELD(Bool, Mail_Automatic, "False");
const Field fMail_sendTime = TX_FIELD(Text, Mail_sendTime, "00:00");
const Field fLogoPath = TX_FIELD(Text, LogoPath, "");
const Field fAllowSharePoint = TX_FIELD(Bool, AllowSharePoint, "False");
const Field fSP_MainSiteUrl = TX_FIELD(Text, SP_MainSiteUrl, "");
const Field fSP_USERNAME = TX_FIELD(Text, SP_USERNAME, "");
const Field fSP_PASSWORD = TX_FIELD(Secret, SP_PASSWORD, "");
const Field fSpUser_DOMAIN = TX_FIELD(Text, SpUser_DOMAIN, "");
const Field fUpload_File_FolderName = TX_FIELD(Text, Upload_File_FolderName, "");
const Field fFirmInfo_Address = TX_FIELD(Text, FirmInfo_Address, "");
const Field fFirmInfo_Phone = TX_FIELD(Text, FirmInfo_Phone, "");
const Field fFirmInfo_Fax = TX_FIELD(Text, FirmInfo_Fax, "");

// The link fields of the three sister systems, in record order.
const std::vector<Field>& linkFields() {
  static const std::vector<Field> fields = {
      TX_FIELD(Bool, ISLinkToHotel, "False"),     TX_FIELD(Secret, LinkToHotelConnStr, ""),
      TX_FIELD(Int, AccHFirm_id, "0"),           TX_FIELD(Int, AccHYear_id, "0"),
      TX_FIELD(Int, AccHUser, "0"),              TX_FIELD(BigInt, AccHSales, "0"),
      TX_FIELD(BigInt, AccHCust, "0"),              TX_FIELD(BigInt, AccHCash, "0"),
      TX_FIELD(BigInt, AccHBank, "0"),              TX_FIELD(Bool, ISLinkToStock, "False"),
      TX_FIELD(Secret, LinkTostockConnStr, ""),  TX_FIELD(Int, AccSTFirm_id, "0"),
      TX_FIELD(Int, AccSTYear_id, "0"),          TX_FIELD(Int, AccSTUser, "0"),
      TX_FIELD(BigInt, AccStVendor, "0"),           TX_FIELD(BigInt, AccStCust, "0"),
      TX_FIELD(BigInt, AccStBank, "0"),             TX_FIELD(BigInt, AccStPurchase, "0"),
      TX_FIELD(BigInt, AccStSales, "0"),            TX_FIELD(BigInt, AccStCash, "0"),
      TX_FIELD(Bool, ISLinkToPharmacy, "False"), TX_FIELD(Secret, LinkToPharmacyConnStr, ""),
      TX_FIELD(Int, AccPhFirm_id, "0"),          TX_FIELD(Int, AccPhYear_id, "0"),
      TX_FIELD(Int, AccPhUser, "0"),             TX_FIELD(BigInt, AccPhVendor, "0"),
      TX_FIELD(BigInt, AccPhCust, "0"),             TX_FIELD(BigInt, AccPhBank, "0"),
      TX_FIELD(BigInt, AccPhPurchase, "0"),         TX_FIELD(BigInt, AccPhSales, "0"),
      TX_FIELD(BigInt, AccPhCash, "0"),
  };
  return fields;
}

#undef TX_FIELD
#undef TX_ELEMENT

// Load, first part: up to the derived firm and year.
const std::vector<Step>& loadStepsBeforeDerived() {
  // Built once, on the first call; initialisation of a local static is thread-safe, so sessions
  // loading at the same time share the finished list.
  static const std::vector<Step> steps = [] {
    std::vector<Step> s;
    auto sys = [&](const Field& f) { s.push_back({f, Scope::System}); };
    auto usr = [&](const Field& f) { s.push_back({f, Scope::User}); };
    for (const Field& f : {fVersion, fDoBackup, fBackupPath, fBackupLastDate, fBackupCount, fFirmName, fFooterText,
                           fTimeAM_PM, fUseHijri, fDateFormat, fDateSeparator})
      sys(f);
    // Firm_id and Year_id have to be in this first part because deriveFirmAndYear uses them for
    // its queries.
    for (const Field& f : {fFirm_id, fYear_id, fJournal_id}) usr(f);
    for (const Field& f : fCurr) usr(f);
    // These three were already read with system scope above. The later step overwrites the record,
    // so the user's value wins and Origin names the user's row.
    for (const Field& f : {fDoBackup, fBackupCount, fBackupPath}) usr(f);
    for (const Field& f : fAuditor) usr(f);
    return s;
  }();
  return steps;
}

// Load, second part: the mail, upload, firm-information and link fields.
const std::vector<Step>& loadStepsAfterDerived() {
  // DateFormat and DateSeparator come up a second time here; SettingsRows answers from its map, so
  // the repeat neither queries again nor queues a second row.
  static const std::vector<Step> steps = [] {
    std::vector<Step> s;
    for (const Field& f : {fAutoMailSendLastDate, fAllowMailSender, fMail_SenderAdress, fMail_SenderPassword,
                           fMail_Host, fMail_Port, fMail_BCC, fMail_CC, fMail_Automatic, fMail_sendTime, fLogoPath,
                           fAllowSharePoint, fSP_MainSiteUrl, fSP_USERNAME, fSP_PASSWORD, fSpUser_DOMAIN,
                           fUpload_File_FolderName, fDateFormat, fDateSeparator, fFirmInfo_Address, fFirmInfo_Phone,
                           fFirmInfo_Fax})
      s.push_back({f, Scope::System});
    for (const Field& f : linkFields()) s.push_back({f, Scope::System});
    return s;
  }();
  return steps;
}

// Here a key occurs at most once per scope. System steps precede user steps for the backup fields,
// which matters for user 0, where both scopes mean the same row and SaveSettings keeps the first.
const std::vector<Step>& saveSteps() {
  static const std::vector<Step> steps = [] {
    std::vector<Step> s;
    auto sys = [&](const Field& f) { s.push_back({f, Scope::System}); };
    auto usr = [&](const Field& f) { s.push_back({f, Scope::User}); };
    for (const Field& f :
         {fDoBackup, fBackupPath, fBackupCount, fFirmName, fFooterText, fUseHijri, fDateFormat, fDateSeparator})
      sys(f);
    for (const Field& f : {fFirm_id, fYear_id, fJournal_id}) usr(f);
    for (const Field& f : fCurr) usr(f);
    for (const Field& f : {fDoBackup, fBackupCount, fBackupPath}) usr(f);
    for (const Field& f : fAuditor) usr(f);
    for (const Field& f : {fAutoMailSendLastDate, fAllowMailSender, fMail_SenderAdress, fMail_SenderPassword,
                           fMail_Host, fMail_Port, fMail_BCC, fMail_CC, fMail_Automatic, fMail_sendTime, fLogoPath,
                           fAllowSharePoint, fSP_MainSiteUrl, fSP_USERNAME, fSP_PASSWORD, fSpUser_DOMAIN,
                           fUpload_File_FolderName, fFirmInfo_Address, fFirmInfo_Phone, fFirmInfo_Fax, fTimeAM_PM})
      sys(f);
    for (const Field& f : linkFields()) sys(f);
    return s;
  }();
  return steps;
}

// The common form of a setting name in the row map, in Origin and in the set of written rows; a
// lookup with the raw key would miss. The cast to unsigned char is needed because toupper is
// undefined for negative char values.
std::string upperKey(std::string_view key) {
  std::string k(key);
  std::transform(k.begin(), k.end(), k.begin(), [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
  return k;
}

// Strips spaces and control characters at both ends. Comparing as unsigned char keeps UTF-8 bytes
// of 0x80 and above, such as those of Arabic text, which would count as negative where char is
// signed.
std::string trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 0x20) --e;
  return std::string(s.substr(b, e - b));
}

// The log callback is optional, and a standard exception from it is swallowed, so a failing log
// cannot abort a load or save that has already dealt with its own problem.
void log(const SettingsContext& ctx, std::string_view line) {
  if (!ctx.log) return;
  try {
    ctx.log(line);
  } catch (const std::exception&) {
  }
}

std::string defaultText(const Field& f, Scope scope, const SettingsContext& ctx) {
  // The two scopes differ in the spelling of the folder, which matters on a case-sensitive file
  // system. Joining an empty path at the end adds the trailing separator.
  if (f.key == kBackupPathKey)
    return ((ctx.programFolder / (scope == Scope::System ? "BackUp" : "Backup")) / "").string();
  return std::string(f.defaultText);
}

// Accepts true and false in any letter case, or an integer where nonzero means true: " True " and
// "5" give true, "0" gives false. Other text gives no value, and readStep then uses the default.
std::optional<bool> boolOf(std::string_view text) {
  const std::string t = trimmed(text);
  std::string lower = t;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  if (lower == "true") return true;
  if (lower == "false") return false;
  if (std::optional<std::int32_t> n = TryStrToInt(t)) return *n != 0;
  return std::nullopt;
}

// The inverse of assign: turns the member into the text that its row holds.
std::string storedText(const Field& f, TSetupDataRec& rec, const SettingsContext& ctx) {
  const Ref r = f.ref(rec);
  switch (f.kind) {
    case Kind::Bool: return BoolToText(*std::get<bool*>(r));
    case Kind::Int: return std::to_string(*std::get<std::int32_t*>(r));
    case Kind::BigInt: return std::to_string(*std::get<std::int64_t*>(r));
    case Kind::Text: return *std::get<std::string*>(r);
    case Kind::Secret:
      // Throwing here keeps a secret from being written unsealed. SaveSettings catches it for the
      // field concerned, so the row is not written.
      if (!ctx.secretKey) throw std::runtime_error("no key to seal " + std::string(f.key));
      return secrets::seal(ctx.secretKey(), *std::get<std::string*>(r));
  }
  return {};
}

// Sets the field from its stored text; false when the text does not convert.
bool assign(const Field& f, TSetupDataRec& rec, const std::string& text, const SettingsContext& ctx) {
  const Ref r = f.ref(rec);
  switch (f.kind) {
    case Kind::Bool: {
      std::optional<bool> b = boolOf(text);
      if (!b) return false;
      *std::get<bool*>(r) = *b;
      return true;
    }
    case Kind::Int: {
      // The member is written after a successful conversion, so a false return leaves it as it
      // was. Numbers are trimmed first, whereas Text is stored exactly as read.
      std::optional<std::int32_t> n = TryStrToInt(trimmed(text));
      if (!n) return false;
      *std::get<std::int32_t*>(r) = *n;
      return true;
    }
    case Kind::BigInt: {
      const std::string t = trimmed(text);
      std::int64_t n = 0;
      auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      // The whole text must be consumed: "12x" stops at the x and is refused, and a value beyond
      // 64 bits is refused through ec.
      if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return false;
      *std::get<std::int64_t*>(r) = n;
      return true;
    }
    case Kind::Text: *std::get<std::string*>(r) = text; return true;
    case Kind::Secret: {
      std::string& out = *std::get<std::string*>(r);
      try {
        // Joins the missing key with the other failures, so the handler below decides in one place
        // what can still be read.
        if (!ctx.secretKey) throw std::runtime_error("no key");
        secrets::StoredSecretRead read = secrets::readStoredSecret(ctx.secretKey(), text);
        if (!read.isReadable()) {
          log(ctx, "LoadSettings: the value of " + std::string(f.key) +
                       " does not open with this installation's key; it is taken as empty");
        }
        out = std::move(read.value);
      } catch (const std::exception&) {
        // Without the key only the older forms can be read.
        if (secrets::isSealed(text)) {
          log(ctx, "LoadSettings: no key to open the value of " + std::string(f.key) + "; it is taken as empty");
          out.clear();
        } else {
          // Text that is not in sealed form is taken as the value itself.
          out = text;
        }
      }
      // A secret counts as converted even when it could not be opened, so readStep does not put
      // the field's default in its place.
      return true;
    }
  }
  return false;
}

// Identifies a row within one department, which is fixed for a load or save. The defaulted
// comparison orders by user and then by name, as the map and the set need.
struct RowKey {
  std::int32_t userId;
  std::string name;  // upper-cased
  friend auto operator<=>(const RowKey&, const RowKey&) = default;
};

// The value is the default in stored form, ready to be inserted as it is.
struct MissingRow {
  RowKey key;
  std::string value;
};

// The rows of the one query of a load, and the rows it still has to create.
class SettingsRows {
public:
  // Fetches the system rows and the user's rows together, so the many read calls of a load need no
  // further query. For user 0 both ids in the IN list are the same.
  SettingsRows(db::Connection& c, std::int32_t userId, std::int32_t deptId) : deptId_(deptId) {
    db::RecordSet rs = c.query(
        "SELECT Setting_name, Setting_value, User_ID FROM Settings WHERE Dept_ID = :Dept AND User_ID IN (0, :UserId) "
        "ORDER BY Setting_id",
        {{"Dept", deptId}, {"UserId", userId}});
    for (std::size_t i = 0; i < rs.size(); ++i) {
      const db::Value& name = rs.value(i, 0);
      if (name.isNull()) continue;
      // A NULL value is kept as an empty optional. The row then counts as present, so read returns
      // the default without queuing an insert that would duplicate it.
      const db::Value& value = rs.value(i, 1);
      // The lowest Setting_id of a name wins, as a lookup by name finds it.
      rows_.try_emplace(RowKey{static_cast<std::int32_t>(rs.value(i, 2).asInt()), upperKey(name.toText())},
                        value.isNull() ? std::optional<std::string>() : std::optional<std::string>(value.toText()));
    }
  }

  // The stored text of the row, or the default (inserted later when missing).
  std::string read(std::string_view key, std::int32_t userId, const std::string& def) {
    RowKey k{userId, upperKey(key)};
    auto it = rows_.find(k);
    if (it == rows_.end()) {
      // Remembering the default makes later reads of the key agree with the first. For user 0,
      // BackupPath with no row gets the "BackUp" folder from the system step, and the user step
      // finds that instead of adding "Backup".
      rows_.emplace(k, def);
      missing_.push_back({std::move(k), def});
      return def;
    }
    // An empty value reads as the default, while the row itself stays untouched. A Text field
    // saved as empty therefore comes back as its default on the next load, if it has one.
    if (!it->second || it->second->empty()) return def;
    return *it->second;
  }

  const std::vector<MissingRow>& missing() const { return missing_; }
  std::int32_t deptId() const { return deptId_; }

private:
  std::int32_t deptId_;
  std::map<RowKey, std::optional<std::string>> rows_;
  std::vector<MissingRow> missing_;
};

bool isUniqueViolationError(const db::Error& e) { return IsUniqueViolation(e); }

// Creates the rows a load did not find, in one transaction. Another session
// may create some of them at the same moment: the unique keys then refuse
// the insert, and the rows still missing are inserted again.
void insertMissing(db::Connection& c, const std::vector<MissingRow>& rows, std::int32_t deptId,
                   const SettingsContext& ctx) {
  if (rows.empty()) return;
  constexpr int kAttempts = 5;
  // The loop ends by commit, by an error other than a unique violation, or after the fifth
  // attempt.
  for (int attempt = 1;; ++attempt) {
    try {
      db::Transaction tx(c);
      // Numbers continue from the highest id: with 40 in the table the new rows get 41, 42 and so
      // on, and an empty table starts at 1. It is read again on each attempt, because the session
      // that caused the clash may have taken those ids.
      std::int64_t next = c.query("SELECT COALESCE(MAX(Setting_id), 0) + 1 FROM Settings").scalar().asInt();
      for (const MissingRow& r : rows) {
        const db::Params key{{"Name", r.key.name}, {"Dept", deptId}, {"UserId", r.key.userId}};
        // The first attempt trusts the load's own query. After a clash each row is looked up
        // again, ignoring letter case as upperKey does, and those another session has created are
        // skipped.
        if (attempt > 1 &&
            !c.query("SELECT 1 FROM Settings WHERE lower(Setting_name) = lower(:Name) AND Dept_ID = :Dept "
                     "AND User_ID = :UserId",
                     key)
                 .empty())
          continue;
        db::Params p = key;
        // Counted up after the check above, so a skipped row uses no id.
        p.set("Id", next++);
        p.set("Value", r.value);
        c.exec("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
               "VALUES (:Id, :Name, :Value, :Dept, :UserId)",
               p);
      }
      tx.commit();
      return;
    } catch (const db::Error& e) {
      // Giving up is not an error for the caller: the function logs and returns, and LoadSettings
      // still delivers the record with the defaults.
      if (!isUniqueViolationError(e) || attempt >= kAttempts) {
        // The values are in the record; the rows are made by a later load.
        log(ctx, std::string("LoadSettings: the missing settings rows were not created: ") + e.what());
        return;
      }
    }
  }
}

// Carries one field from its row to the record: picks the row's user, fetches text or default,
// converts it and notes the source.
void readStep(const Step& s, SettingsRows& rows, TSetupDataRec& rec, std::int32_t userId,
              const SettingsContext& ctx) {
  const std::int32_t rowUser = s.scope == Scope::System ? 0 : userId;
  const std::string def = defaultText(s.field, s.scope, ctx);
  const std::string text = rows.read(s.field.key, rowUser, def);
  if (!assign(s.field, rec, text, ctx)) {
    log(ctx, "LoadSettings: the value of " + std::string(s.field.key) + " does not convert; its default is used");
    // The default goes into the record alone; the stored row keeps its unusable text.
    assign(s.field, rec, def, ctx);
  }
  // SaveSettings relies on this to tell system values from user values. When a key is read in both
  // scopes, the last step's entry stands.
  rec.Origin[upperKey(s.field.key)] = rowUser;
}

// Day, month and year padded with zeros, so 5 March 2024 becomes 05/03/2024; a NULL date gives
// empty text.
std::string dateText(const db::Value& v) {
  if (v.isNull()) return {};
  const db::DateTime::Parts p = v.asDateTime().parts();
  return IntToStrPadZ(2, p.day) + "/" + IntToStrPadZ(2, p.month) + "/" + IntToStrPadZ(4, p.year);
}

// Replaces the firm name and the year fields with values looked up from the loaded ids. It has to
// run after the user's Firm_id and Year_id are read, and after the FirmName step, which would
// otherwise overwrite the result.
void deriveFirmAndYear(db::Connection& c, TSetupDataRec& rec, std::int32_t userId, const SettingsContext& ctx) {
  // Cleared first, so firm 0 or an id without a row in Firms leaves the name empty instead of
  // keeping the one from the system row.
  rec.FirmName.clear();
  if (rec.Firm_id != 0) {
    db::RecordSet rs = c.query("SELECT Name_a FROM Firms WHERE Firm_id = :Firm", {{"Firm", rec.Firm_id}});
    if (!rs.empty()) {
      std::string name = rs.value(0, 0).toText();
      // Square brackets become round ones: "Branch [2]" turns into "Branch (2)".
      std::replace(name.begin(), name.end(), ']', ')');
      std::replace(name.begin(), name.end(), '[', '(');
      rec.FirmName = std::move(name);
    }
  }
  // The name now follows the loaded user's firm, not the system row.
  rec.Origin[upperKey("FirmName")] = userId;

  // The record started as a copy of the caller's, so values of a previously loaded year must be
  // removed before any of the early returns.
  rec.YearName.clear();
  rec.YearStart.reset();
  rec.YearEnd.reset();
  if (rec.Year_id < 1) return;
  db::RecordSet rs = c.query("SELECT Date_start, Date_end FROM Fiscal_Years WHERE Firm_id = :Firm AND Year_id = :Year",
                             {{"Firm", rec.Firm_id}, {"Year", rec.Year_id}});
  // An id of 1 or more without a matching year still gets a name, built from two empty dates,
  // while YearStart and YearEnd stay unset.
  if (rs.empty()) {
    rec.YearName = FiscalYearText(ctx.isArabic, "", "");
    return;
  }
  const db::Value& start = rs.value(0, 0);
  const db::Value& end = rs.value(0, 1);
  rec.YearName = FiscalYearText(ctx.isArabic, dateText(start), dateText(end));
  // Either date may be NULL on its own; its optional then stays unset and its part of the name is
  // empty.
  if (!start.isNull()) rec.YearStart = start.asDateTime();
  if (!end.isNull()) rec.YearEnd = end.asDateTime();
}

}  // namespace

// Without a connection the record is left as it is and the caller gets no error. Otherwise the
// rows are read once, the steps fill a copy, and rows that were missing are created at the end.
void LoadSettings(Tx11AdoConnection& conn, TSetupDataRec& setup, std::int32_t userId, std::int32_t deptId,
                  const SettingsContext& context) {
  if (!conn.Connected()) return;
  db::Connection& c = conn.Database();
  // Working on a copy means that an exception from a query leaves the caller's record unchanged,
  // since it is replaced in the last statement.
  TSetupDataRec rec = setup;
  SettingsRows rows(c, userId, deptId);
  for (const Step& s : loadStepsBeforeDerived()) readStep(s, rows, rec, userId, context);
  deriveFirmAndYear(c, rec, userId, context);
  for (const Step& s : loadStepsAfterDerived()) readStep(s, rows, rec, userId, context);
  // Comes after both step lists, because either of them may add missing rows.
  insertMissing(c, rows.missing(), deptId, context);
  setup = std::move(rec);
}

// Writes the fields in saveSteps order inside one transaction. Unlike the load it does not test
// for a connection first.
void SaveSettings(Tx11AdoConnection& conn, const TSetupDataRec& setup, std::int32_t userId, std::int32_t deptId,
                  const SettingsContext& context, bool allOrNothing) {
  db::Connection& c = conn.Database();
  TSetupDataRec rec = setup;  // the field references need a mutable record
  db::Transaction tx(c);
  // For user 0 a system step and a user step name the same row; this set lets the first through
  // and drops the second.
  std::set<RowKey> written;
  for (const Step& s : saveSteps()) {
    const std::int32_t rowUser = s.scope == Scope::System ? 0 : userId;
    if (s.scope == Scope::System) {
      // A value the record took from a user's row stays out of the system row.
      auto origin = rec.Origin.find(upperKey(s.field.key));
      // After a load for user 7, DoBackup has origin 7, so its system step is skipped and the user
      // step writes it to row 7, while FooterText has origin 0 and goes to the system row. A field
      // with no recorded origin reaches the system row when the save is for user 0.
      if (origin != rec.Origin.end() ? origin->second != 0 : userId != 0) continue;
    }
    if (!written.insert(RowKey{rowUser, upperKey(s.field.key)}).second) continue;
    try {
      WriteUserSetting(conn, s.field.key, storedText(s.field, rec, context), rowUser, deptId);
    } catch (const std::exception& e) {
      log(context, std::string("CopyStreamToFile1:") + e.what());
      // Leaves before the commit. Without allOrNothing the failure is logged and the loop goes on
      // with the next field.
      if (allOrNothing) throw;
    }
  }
  tx.commit();
}

// Asks the connection directly for one setting, outside the row map and the Origin bookkeeping of
// a full load.
std::string ReadUserSetting(Tx11AdoConnection& conn, std::string_view key, std::string_view defaultText,
                            std::int32_t userId, std::int32_t deptId) {
  return conn.ReadSetting(key, db::Value(std::string(defaultText)), userId, deptId).toText();
}

// Takes the text in its stored form and does no sealing, so a secret has to pass through
// storedText first, as it does in SaveSettings. It opens no transaction of its own.
void WriteUserSetting(Tx11AdoConnection& conn, std::string_view key, std::string_view valueText, std::int32_t userId,
                      std::int32_t deptId) {
  conn.SaveSetting(key, db::Value(std::string(valueText)), userId, deptId);
}
