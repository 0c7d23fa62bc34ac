// The balance-sheet items of one firm-year (table Table_03) and the leaf
// accounts assigned to them (Accounts.Item_id): items are numbered per side
// (1 assets, 2 liabilities); a leaf of a side belongs to at most one item of
// that side, 0 meaning none.
//
// Invariants:
//  1. Every statement names the firm, year and side; values are bound.
//  2. A writer that moves accounts between numbers runs inside the caller's
//     transaction (a renumbered or deleted item takes its accounts along in
//     the same transaction as its own row).
#pragma once

#include "platform/db/Connection.h"

#include <cstdint>

struct ItemKey {
  std::int32_t firm = 0;
  std::int32_t year = 0;
  std::int32_t side = 0;  // Acc_type 1 or 2
};

// Whether the side has an item numbered `item`.
bool ItemExists(db::Connection& conn, const ItemKey& key, std::int32_t item);

// Whether an account of the side carries item `item`. Errors: db::Error.
bool ItemHasAccounts(db::Connection& conn, const ItemKey& key, std::int32_t item);

// The accounts of the side that carry item `from` get item `to`.
void MoveItemAccounts(db::Connection& conn, const ItemKey& key, std::int32_t from, std::int32_t to);

// Assigns an account to an item: a main account's direct leaf children
// (deeper levels and the main account itself stay as they are), a leaf
// itself. Returns the number of accounts assigned.
std::int64_t AssignToItem(db::Connection& conn, const ItemKey& key, std::int32_t item, std::int64_t account,
                          bool isMain);

// Takes one account of the side out of its item.
void RemoveFromItem(db::Connection& conn, const ItemKey& key, std::int64_t account);
