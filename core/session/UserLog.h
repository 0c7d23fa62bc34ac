// The activity log (table secLog): one row per login attempt, written by the
// user security service and read by the activity-log viewer.
//
// Invariants:
//  1. A row is written outside the caller's transaction: at once when none
//     is open on the connection, else right after the caller's outermost
//     transaction ends, so a rollback of the caller's work keeps the row.
//  2. The key is (Log_date, Log_time, User_id) with the time to the second:
//     a second row of one user within the same second is ignored.
//  3. A user name that has no secUsers row is logged with User_id 0.
//  4. Writing never raises and never shows anything; a failure goes to the
//     program-folder log. All values are bound parameters.
#pragma once

#include "components/X11AdoConnection.h"
#include "platform/db/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The remarks the login writes before the user name as received.
inline constexpr std::string_view LoginSuccessRemark = "Log in  success of User Name :";
inline constexpr std::string_view LoginFailedRemark = "Log in Failed of User Name :";

// The first 100 characters (UTF-8 code points) of the remarks: what
// OP_Remarks holds.
std::string UserLogRemarks(std::string_view remarks);

// Writes the row (Log_date and Log_time of `at`, by default the local time
// now; Sec_ID := actionId; OP_Remarks := UserLogRemarks(remarks)). Nothing
// on a closed connection.
void WriteUserLog(Tx11AdoConnection& conn, std::int32_t userId, std::int32_t actionId, std::string_view remarks,
                  std::optional<db::DateTime> at = std::nullopt);

// The User_id of the account of that name (letter case ignored); 0 when
// there is none or the lookup fails.
std::int32_t UserIdOfName(Tx11AdoConnection& conn, std::string_view userName);

// WriteUserLog for a user known by name (a login attempt): an unknown name
// is logged with User_id 0.
void WriteUserLogByName(Tx11AdoConnection& conn, std::string_view userName, std::int32_t actionId,
                        std::string_view remarks, std::optional<db::DateTime> at = std::nullopt);
