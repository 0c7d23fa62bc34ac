// Firms and the users allowed to work in them: what a firm's delete takes
// with it, and the rows of User_Firms (one per user and allowed firm).
//
// Invariants:
//  1. Values reach SQL as bound parameters.
//  2. Each function is one statement, or runs in one transaction (a
//     savepoint inside the caller's). Errors: db::Error, after rolling back.
#pragma once

#include "platform/db/Connection.h"

#include <cstdint>

// Deletes what belongs to a firm besides its row: its User_Firms rows and its
// Firms_2 lines (left behind, a later firm of the same number would inherit
// them). The caller deletes the firm's row in the same transaction.
void DeleteFirmDetails(db::Connection& conn, std::int32_t firm);

// Allows the user one firm, or every firm not allowed yet; returns the rows
// added.
std::int64_t AllowFirm(db::Connection& conn, std::int32_t user, std::int32_t firm);
std::int64_t AllowAllFirms(db::Connection& conn, std::int32_t user);
// Takes one firm, or every firm, from the user; returns the rows deleted.
std::int64_t DisallowFirm(db::Connection& conn, std::int32_t user, std::int32_t firm);
std::int64_t DisallowAllFirms(db::Connection& conn, std::int32_t user);
