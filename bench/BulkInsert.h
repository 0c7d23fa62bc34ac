// Loading many rows into a table fast on either engine, for the benchmarks
// that build large books: SQLite gets multi-row INSERTs with bound values
// through its cached prepared statement; PostgreSQL one statement per batch
// with each column bound as one array, which the server parses far faster
// than thousands of separate parameters.
#pragma once

#include "bench/BenchSupport.h"
#include "platform/db/Connection.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// A column written by a bulk insert, with its PostgreSQL array type.
struct BulkColumn {
  const char* name;
  const char* pgArray;
};

// The columns the benchmarks write for a journal line (Journals_2), in this
// order: Firm_id, Year_id, Period_id, Journal_id, Journal_date, Doc_id, Acc_id,
// Curr_id, FDebits, FCredits, Debits, Credits, Cost_id.
inline const std::vector<BulkColumn>& journalLineColumns() {
  static const std::vector<BulkColumn> columns = {
      {"Firm_id", "smallint[]"}, {"Year_id", "smallint[]"},   {"Period_id", "smallint[]"},
      {"Journal_id", "integer[]"}, {"Journal_date", "timestamp[]"}, {"Doc_id", "smallint[]"},
      {"Acc_id", "bigint[]"},    {"Curr_id", "smallint[]"},   {"FDebits", "numeric[]"},
      {"FCredits", "numeric[]"}, {"Debits", "numeric[]"},     {"Credits", "numeric[]"},
      {"Cost_id", "smallint[]"}};
  return columns;
}

// "INSERT INTO table (cols) VALUES (?,..),(?,..)" for `rows` rows.
inline std::string multiRowInsert(const std::string& table, const std::vector<BulkColumn>& cols, std::size_t rows) {
  std::string sql = "INSERT INTO " + table + " (";
  std::string tuple = "(";
  for (std::size_t i = 0; i < cols.size(); ++i) {
    sql += std::string(i ? ", " : "") + cols[i].name;
    tuple += i ? ",?" : "?";
  }
  sql += ") VALUES ";
  tuple += ")";
  for (std::size_t r = 0; r < rows; ++r) sql += (r ? "," : "") + tuple;
  return sql;
}

// "INSERT INTO table (cols) SELECT * FROM unnest(?::type[], ..)".
inline std::string unnestInsert(const std::string& table, const std::vector<BulkColumn>& cols) {
  std::string sql = "INSERT INTO " + table + " (";
  std::string arrays;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    sql += std::string(i ? ", " : "") + cols[i].name;
    arrays += std::string(i ? ", " : "") + "?::" + cols[i].pgArray;
  }
  return sql + ") SELECT * FROM unnest(" + arrays + ")";
}

// Writes rowCount rows in transactions of `batch` rows (SQLite statements of
// `perStatement` rows); valuesOf(i, values) appends the values of row i in
// column order. Returns the milliseconds taken.
inline double insertRows(db::Connection& conn, const std::string& table, const std::vector<BulkColumn>& cols,
                         std::size_t rowCount, std::size_t batch, std::size_t perStatement,
                         const std::function<void(std::size_t, std::vector<db::Value>&)>& valuesOf) {
  const bool pg = conn.engine() == db::Engine::PostgreSQL;
  const std::string full = pg ? unnestInsert(table, cols) : multiRowInsert(table, cols, perStatement);
  std::vector<db::Value> values;
  std::vector<std::string> arrays(cols.size());
  auto start = Clock::now();
  for (std::size_t b = 0; b < rowCount; b += batch) {
    db::Transaction tx(conn);
    const std::size_t batchEnd = std::min(rowCount, b + batch);
    if (pg) {
      for (auto& a : arrays) {
        a.clear();
        a.push_back('{');
      }
      for (std::size_t r = b; r < batchEnd; ++r) {
        values.clear();
        valuesOf(r, values);
        for (std::size_t c = 0; c < cols.size(); ++c) {
          if (r > b) arrays[c] += ',';
          const bool quoted = values[c].type() == db::FieldType::DateTime;
          if (quoted) arrays[c] += '"';
          arrays[c] += values[c].isNull() ? "NULL" : values[c].toText();
          if (quoted) arrays[c] += '"';
        }
      }
      db::Params params;
      for (auto& a : arrays) params.add(db::Value(a + "}"));
      conn.exec(full, params);
    } else {
      for (std::size_t s = b; s < batchEnd; s += perStatement) {
        const std::size_t n = std::min(perStatement, batchEnd - s);
        values.clear();
        for (std::size_t r = s; r < s + n; ++r) valuesOf(r, values);
        conn.exec(n == perStatement ? full : multiRowInsert(table, cols, n), db::Params::positional(values));
      }
    }
    tx.commit();
  }
  return msSince(start);
}

}  // namespace bench
