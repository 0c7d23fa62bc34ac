// The key of the books: one firm's fiscal year, and one period of it. Every
// ledger table is keyed by them, so the ledger's routines take them as one
// value rather than two or three integers in a row.
//
//   DoRebuild(conn, {firm, year});
//   UpdateAccountBalances(conn, {firm, year, period}, account);
#pragma once

#include <compare>
#include <cstdint>

struct FirmYear {
  std::int32_t firm = 0;
  std::int32_t year = 0;
  friend auto operator<=>(const FirmYear&, const FirmYear&) = default;
};

// A period of a firm-year; it passes as its firm-year where one is asked.
struct FirmYearPeriod : FirmYear {
  std::int32_t period = 0;
};
