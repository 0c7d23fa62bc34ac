// Firms and the users allowed to work in them (see Firms.h).
#include "ledger/Firms.h"

// Changes User_Firms and Firms_2 on the caller's connection. DeleteFirmDetails puts its two
// deletes in one transaction, so that a failure of the second undoes the first; the other
// functions run a single statement and return its row count.
void DeleteFirmDetails(db::Connection& conn, std::int32_t firm) {
  const db::Params key{{"Firm_id", firm}};
  db::Transaction tx(conn);
  conn.exec("Delete From User_Firms Where Firm_id=:Firm_id", key);
  conn.exec("Delete From Firms_2 Where Firm_id=:Firm_id", key);
  tx.commit();
}

std::int64_t AllowFirm(db::Connection& conn, std::int32_t user, std::int32_t firm) {
  return conn.exec("Insert Into User_Firms (User_id, Firm_id) Values (:User_id, :Firm_id)",
                   {{"User_id", user}, {"Firm_id", firm}});
}

// Firms the user already has are skipped: with firms 1, 2 and 3 and firm 2 allowed, it adds 1 and
// 3 and returns 2.
std::int64_t AllowAllFirms(db::Connection& conn, std::int32_t user) {
  return conn.exec(
      "Insert Into User_Firms (User_id, Firm_id) Select :User_id, Firm_id From Firms Where Not Exists ("
      "Select * From User_Firms Where (Firm_id = Firms.Firm_id) And (User_id = :User_id))",
      {{"User_id", user}});
}

std::int64_t DisallowFirm(db::Connection& conn, std::int32_t user, std::int32_t firm) {
  return conn.exec("Delete From User_Firms Where (User_id=:User_id) And (Firm_id=:Firm_id)",
                   {{"User_id", user}, {"Firm_id", firm}});
}

std::int64_t DisallowAllFirms(db::Connection& conn, std::int32_t user) {
  return conn.exec("Delete From User_Firms Where User_id=:User_id", {{"User_id", user}});
}
