// Settings rows as older databases hold them (every value is text): a load
// converts what it can and takes the default for the rest, never failing;
// a saved record loads back equal; and no credential's text reaches the log.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/store/Schema.h"
#include "core/session/Settings.h"
#include "fuzz/FuzzTarget.h"
#include "platform/db/Error.h"
#include "platform/secrets/SecretKey.h"

namespace fuzzsettings {

// Stored names, so that a one-byte name part picks a real key.
constexpr std::string_view kKeys[] = {
    "Version", "DoBackup", "BackupPath", "BackupLastDate", "BackupCount", "FirmName", "FooterText", "TimeAM_PM",
    "UseHijri", "DateFormat", "DateSeparator", "Firm_id", "Year_id", "Journal_id", "Curr[0]", "Curr[3]",
    "Auditor[1]", "Auditor[3]", "AutoMailSendLastDate", "AllowMailSender", "Mail_SenderPassword", "Mail_Port",
    "Mail_Automatic", "SP_PASSWORD", "ISLinkToHotel", "LinkToHotelConnStr", "AccHFirm_id", "LinkTostockConnStr",
    "AccStCash", "LinkToPharmacyConnStr", "ISLinkToPharmacy", "AccPhCash"};
constexpr std::string_view kSecretKeys[] = {"Mail_SenderPassword", "SP_PASSWORD", "LinkToHotelConnStr",
                                            "LinkTostockConnStr", "LinkToPharmacyConnStr"};

struct Books {
  std::filesystem::path folder = fuzz::scratchFolder() / "settings";
  Tx11AdoConnection conn{"Conn"};
  std::optional<secrets::SecretKey> key;

  Books() {
    std::filesystem::create_directories(folder);
    RegisterAccountingFunctions();
    db::ConnectParams p;
    p.engine = db::Engine::SQLite;
    p.file = folder / "books.db";
    p.create = true;
    conn.SetConnectParams(p);
    conn.Open();
    CreateAccountingSchema(conn.Database());
    // Nothing here needs to survive a crash; a durable commit per statement
    // would make every input slow.
    conn.Database().exec("PRAGMA synchronous=OFF");
    key.emplace(secrets::SecretKey::loadOrCreate(folder));
  }
};

Books& books() {
  static Books b;
  return b;
}

bool isSecretKey(std::string_view name) {
  for (std::string_view k : kSecretKeys)
    if (k.size() == name.size() && std::equal(k.begin(), k.end(), name.begin(), [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
        }))
      return true;
  return false;
}

}  // namespace fuzzsettings

TALLORIX_FUZZ_TARGET(settings) {
  using namespace fuzzsettings;
  Books& b = books();
  db::Connection& c = b.conn.Database();
  fuzz::Input in(data, size);
  const std::int32_t userId = in.choice(2) == 1 ? 7 : 0;

  c.exec("DELETE FROM Settings");
  std::vector<std::string> secretValues;
  for (int id = 1; !in.empty() && id <= 64; ++id) {
    std::string_view name = in.part();
    const std::string value(in.part());
    const std::int32_t rowUser = in.choice(2) == 1 ? 7 : 0;
    if (name.size() == 1) name = kKeys[static_cast<unsigned char>(name.front()) % std::size(kKeys)];
    try {
      c.exec("INSERT INTO Settings (Setting_id, Setting_name, Setting_value, Dept_ID, User_ID) "
             "VALUES (:Id, :Name, :Value, 0, :UserId)",
             {{"Id", id}, {"Name", std::string(name)}, {"Value", value}, {"UserId", rowUser}});
    } catch (const db::Error&) {
      continue;  // a name the table already holds for that user
    }
    // Only values no log text could hold by chance (a digit or a non-ASCII byte).
    if (isSecretKey(name) && value.size() >= 8 &&
        std::any_of(value.begin(), value.end(), [](char ch) { return (ch >= '0' && ch <= '9') || (ch & 0x80); }))
      secretValues.push_back(value);
  }

  std::vector<std::string> log;
  SettingsContext ctx;
  ctx.programFolder = b.folder;
  ctx.secretKey = [&b]() -> const secrets::SecretKey& { return *b.key; };
  ctx.log = [&log](std::string_view line) { log.emplace_back(line); };

  TSetupDataRec first;
  LoadSettings(b.conn, first, userId, 0, ctx);
  SaveSettings(b.conn, first, userId, 0, ctx);
  TSetupDataRec second;
  LoadSettings(b.conn, second, userId, 0, ctx);
  first.Origin.clear();
  second.Origin.clear();
  FUZZ_CHECK(first == second, "a saved settings record loads back different");

  for (const std::string& line : log)
    for (const std::string& secret : secretValues)
      FUZZ_CHECK(line.find(secret) == std::string::npos, "a credential reached the log: " + fuzz::shown(line));
  return 0;
}
