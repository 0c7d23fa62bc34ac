// The program settings record TSetupDataRec and its table `Settings`: one
// row per stored field, keyed by (name without letter case, Dept_ID,
// User_ID); system-wide fields live under User_ID 0, per-user fields under
// the user's id.
//
// Invariants:
//  1. A load reads every row it needs with one statement (the rows of user 0
//     and of the loaded user), then inserts, in one transaction, the rows of
//     the keys it did not find, carrying the key upper-cased and the default.
//  2. A load remembers, field by field, which row (system or user) the
//     value came from; a save writes each field back to that row only.
//     Saving a user's record therefore never writes that user's values into
//     the system-wide rows: the system scope of a field read "system, then
//     per user" is written only by a save for user 0.
//  3. Credentials (Mail_SenderPassword, SP_PASSWORD and the three
//     linked-database lists) are stored sealed ("enc1:"); the letter-pair and
//     clear-text forms of older data are read too. Their values never reach
//     a log line.
//  4. A stored value that does not convert to its field's type is logged
//     with its key (never its value) and the field takes its default; the
//     load goes on with the next key.
//  5. A save runs in one transaction; a key whose row cannot be written is
//     logged as "CopyStreamToFile1:" + message in the core log and the save
//     goes on with the next key (under a savepoint of its own).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/db/DateTime.h"
#include "platform/db/Value.h"

class Tx11AdoConnection;
namespace secrets {
class SecretKey;
}

// The session's settings record. Field order and defaults as the settings
// table keeps them; "derived" fields are filled after a load, never stored.
struct TSetupDataRec {
  bool DoBackup = false;
  std::string BackupPath;
  std::int32_t BackupCount = 0;
  bool TimeAM_PM = false;
  std::int32_t AutoMailSendLastDate = 0;
  bool AllowMailSender = false;
  std::string Mail_SenderAdress;
  std::string Mail_SenderPassword;  // secret
  std::string Mail_Host;
  std::int32_t Mail_Port = 0;
  std::string Mail_BCC;
  std::string Mail_CC;
  bool Mail_Automatic = false;
  std::string Mail_sendTime;
  std::string LogoPath;
  bool AllowSharePoint = false;
  std::string SP_MainSiteUrl;
  std::string SP_USERNAME;
  std::string SP_PASSWORD;  // secret
  std::string SpUser_DOMAIN;
  std::string Upload_File_FolderName;
  bool ISOverShar2010 = false;  // not stored, not used
  bool UseHijri = false;
  std::string DateFormat;
  std::string DateSeparator;
  std::string FirmName;  // stored, then derived from Firm_id
  std::string FooterText;
  std::string FirmInfo_Address;
  std::string FirmInfo_Phone;
  std::string FirmInfo_Fax;
  bool UseHijriDate = false;  // not stored, not used
  std::int32_t BackupLastDate = 0;
  std::string Version;
  std::int32_t Firm_id = 0;
  std::int32_t Year_id = 0;
  std::int32_t Journal_id = 0;
  std::array<std::string, 4> Curr;  // keys "Curr[0]".."Curr[3]"
  std::string YearName;                  // derived
  std::optional<db::DateTime> YearStart;  // derived; empty: no fiscal year
  std::optional<db::DateTime> YearEnd;    // derived
  std::array<std::string, 3> Auditor;  // keys "Auditor[1]".."Auditor[3]"
  bool ISLinkToHotel = false;
  std::string LinkToHotelConnStr;  // secret
  std::int32_t AccHFirm_id = 0, AccHYear_id = 0, AccHUser = 0;
  std::int64_t AccHSales = 0, AccHCust = 0, AccHCash = 0, AccHBank = 0;  // account numbers
  bool ISLinkToStock = false;
  std::string LinkTostockConnStr;  // secret
  std::int32_t AccSTFirm_id = 0, AccSTYear_id = 0, AccSTUser = 0;
  std::int64_t AccStVendor = 0, AccStCust = 0, AccStBank = 0, AccStPurchase = 0, AccStSales = 0, AccStCash = 0;
  bool ISLinkToPharmacy = false;
  std::string LinkToPharmacyConnStr;  // secret
  std::int32_t AccPhFirm_id = 0, AccPhYear_id = 0, AccPhUser = 0;
  std::int64_t AccPhVendor = 0, AccPhCust = 0, AccPhBank = 0, AccPhPurchase = 0, AccPhSales = 0, AccPhCash = 0;

  // Where each stored field was last read from: the key (upper-cased) and
  // the User_ID of its row. Filled by a load, read by a save (invariant 2).
  std::map<std::string, std::int32_t> Origin;

  friend bool operator==(const TSetupDataRec&, const TSetupDataRec&) = default;
};

// What the settings routines need besides the connection and the record.
struct SettingsContext {
  // The program folder: the backup path defaults sit under it.
  std::filesystem::path programFolder;
  // The key that seals and opens the credential fields.
  std::function<const secrets::SecretKey&()> secretKey;
  // Appends one line to the core log (data folder); may be empty.
  std::function<void(std::string_view)> log;
  // Fiscal-year text in the session language.
  bool isArabic = false;
};

inline constexpr std::string_view SettingsSelectAll = "Select * from Settings";

// Fills `setup` from the settings table for `userId` (0 before a login):
// nothing when the connection is closed. Errors: db::Error when the table
// cannot be read (the record is then unchanged).
void LoadSettings(Tx11AdoConnection& conn, TSetupDataRec& setup, std::int32_t userId, std::int32_t deptId,
                  const SettingsContext& context);

// Writes `setup` to the settings table for `userId` (invariants 2 and 5).
// A row that fails is logged and the others still written, unless
// `allOrNothing`: then the first failing row rolls back every row and its
// error is thrown.
// Errors: db::Error when the connection is closed or the transaction cannot
// start or commit.
void SaveSettings(Tx11AdoConnection& conn, const TSetupDataRec& setup, std::int32_t userId, std::int32_t deptId,
                  const SettingsContext& context, bool allOrNothing = false);

// One read step: the stored text of (key, userId, deptId), the name compared
// without letter case; a missing row is inserted with `defaultText`, and a
// null or empty value gives `defaultText`. Errors: db::Error.
std::string ReadUserSetting(Tx11AdoConnection& conn, std::string_view key, std::string_view defaultText,
                            std::int32_t userId, std::int32_t deptId);

// One write step: updates the row (key, userId, deptId) or inserts it under
// the key upper-cased and the next Setting_id. Errors: db::Error.
void WriteUserSetting(Tx11AdoConnection& conn, std::string_view key, std::string_view valueText,
                      std::int32_t userId, std::int32_t deptId);
