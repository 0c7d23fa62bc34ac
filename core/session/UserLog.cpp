// The activity-log writer (see UserLog.h). The row waits for the caller's
// transaction through db::Connection::runOutsideTransaction; the conflict
// clause that ignores a second row within the same second is the same text
// on both engines.
#include "core/session/UserLog.h"

#include "components/LogFile.h"

#include <chrono>
#include <ctime>
#include <exception>

namespace {

// An activity entry takes the caller's time or the local clock, and its insert is handed to the
// connection to run outside any open transaction. Exceptions while preparing or running it end in
// a trace line, so a failed entry does not fail the action being logged. Logging by name first
// resolves the user id, then follows the same path.
db::DateTime localNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  auto dt = db::DateTime::fromParts(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                                    local.tm_min, local.tm_sec);
  return dt ? *dt : db::DateTime();
}

// Called from catch handlers, so an exception from the trace itself is swallowed here instead of
// replacing the one being reported.
void traceFailure(std::string_view text) {
  try {
    TraceLog("WriteUserLog: " + EscapeLogText(text));
  } catch (const std::exception&) {
  }
}

// The conflict columns need a matching unique key in secLog. The first row of a user's second
// stays, even when the later one has another Sec_ID.
constexpr std::string_view insertSql =
    "INSERT INTO secLog (Log_date, Log_time, User_id, Sec_ID, OP_Remarks) "
    "VALUES (:Log_date, :Log_time, :User_id, :Sec_ID, :OP_Remarks) "
    "ON CONFLICT (Log_date, Log_time, User_id) DO NOTHING";

}  // namespace

std::string UserLogRemarks(std::string_view remarks) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < remarks.size(); ++i) {
    const auto byte = static_cast<unsigned char>(remarks[i]);
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte
    // The cut falls before the lead byte of character 101, so no character is split; 100 two-byte
    // characters keep all 200 bytes.
    if (chars == 100) return std::string(remarks.substr(0, i));
    ++chars;
  }
  return std::string(remarks);
}

void WriteUserLog(Tx11AdoConnection& conn, std::int32_t userId, std::int32_t actionId, std::string_view remarks,
                  std::optional<db::DateTime> at) {
  try {
    if (!conn.Connected()) return;
    // The time is fixed before the insert is handed over, so a delayed row still carries the
    // moment of the call.
    const db::DateTime when = at ? *at : localNow();
    const db::DateTime::Parts parts = when.parts();
    db::Params p{{"Log_date", when.dateNumber()},
                 {"Log_time", parts.hour * 10000 + parts.minute * 100 + parts.second},
                 {"User_id", userId},
                 {"Sec_ID", actionId},
                 {"OP_Remarks", UserLogRemarks(remarks)}};
    // The callback owns its parameters and has its own handler because it may run after this
    // function has returned, beyond the reach of the outer catch.
    conn.Database().runOutsideTransaction([p = std::move(p)](db::Connection& c) {
      try {
        c.exec(insertSql, p);
      } catch (const std::exception& e) {
        traceFailure(e.what());
      }
    });
  } catch (const std::exception& e) {
    traceFailure(e.what());
  }
}

std::int32_t UserIdOfName(Tx11AdoConnection& conn, std::string_view userName) {
  try {
    if (!conn.Connected()) return 0;
    db::Connection& c = conn.Database();
    auto rs = c.tryQuery("Select User_id From secUsers Where lower(User_name) = lower(:User_name)",
                         {{"User_name", std::string(userName)}});
    // A failed query, an unknown name and a null id all give 0, the same as a closed connection.
    if (!rs || rs->empty() || rs->value(0, 0).isNull()) return 0;
    return static_cast<std::int32_t>(rs->value(0, 0).asInt());
  } catch (const std::exception&) {
    return 0;
  }
}

void WriteUserLogByName(Tx11AdoConnection& conn, std::string_view userName, std::int32_t actionId,
                        std::string_view remarks, std::optional<db::DateTime> at) {
  // An unresolved name does not stop the entry; it is written under user id 0.
  WriteUserLog(conn, UserIdOfName(conn, userName), actionId, remarks, at);
}
