// The linked-database lists of the three sister systems (hotel, stock,
// pharmacy): the entry type, the list text kept (sealed) in the settings
// record, and how an entry becomes connection parameters.
//
// List text. Written in the versioned form "links2:" + entries joined by
// "|", each entry twelve fields joined by ",": ID, IsAccess (-1/0),
// AccessDBName, AccessDBPass, IsSQLServer (-1/0), SQLServerName,
// SQLUserName, SQLPass, SQLDBName, Hotel_ID, ConnName, HotelPass. Inside a
// field "\" is written "\\", "," is "\," and "|" is "\|", so any text
// survives. A text without the prefix is the older form (no escaping, "| "
// between entries, empty texts written "0"), still read.
//
// Invariants:
//  1. Reading never loses an entry silently: a text that does not follow
//     its form is reported (ConnListRead::ok false, the reason in error),
//     and a caller that would store the list back refuses to.
//  2. Within a list, IDs are unique; a new entry gets the highest ID + 1.
//  3. A file database (IsAccess) is an SQLite file inside the configured
//     folder, opened as found and never created; a server database
//     (IsSQLServer) is a PostgreSQL database opened from parameters.
#pragma once

#include "platform/db/Connection.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TUniMainModule;
class Tx11AdoConnection;
struct TSetupDataRec;

enum class SisterSystem { Hotel = 1, Stock = 2, Pharmacy = 3 };

// One linked database.
struct TdbConnectionList {
  std::int32_t ID = 0;
  std::string ConnName;
  bool typeISVelmo = false;  // kept for the record's shape; unused
  bool typeIsMulti = false;  // kept for the record's shape; unused
  bool IsAccess = false;
  std::string AccessDBName;
  std::string AccessDBPass;
  bool IsSQLServer = false;
  std::string SQLServerName;  // host or host:port
  std::string SQLUserName;    // empty or "0": the client library's default user
  std::string SQLPass;        // "0": none
  std::string SQLDBName;
  std::string HotelPass;
  std::int32_t Hotel_ID = 0;
  friend bool operator==(const TdbConnectionList&, const TdbConnectionList&) = default;
};

struct dbConLsts {
  std::vector<TdbConnectionList> ConList;
  friend bool operator==(const dbConLsts&, const dbConLsts&) = default;
};

// What a reading found.
struct ConnListRead {
  dbConLsts list;     // the entries read (all of them when ok)
  bool ok = true;     // false: the text does not follow its form
  std::string error;  // why, in English, for the log and the screens
};

inline constexpr std::string_view ConnListPrefix = "links2:";

// Cuts the next token off the front of `text`: a separator at the front is
// dropped first, then everything up to the next separator (which stays).
std::string NextTokenSet(std::string& text, std::string_view separators);

// Reads a list text of either form.
ConnListRead ReadConnList(std::string_view text);
// The entries of ReadConnList, whatever it reported.
dbConLsts ParseConnList(std::string_view text);
// The versioned text of a list.
std::string ConnListToText(const dbConLsts& list);

// The ID for a new entry: the highest in the list + 1 (1 for an empty list).
std::int32_t NextConnID(const dbConLsts& list);
// Empty when every ID is unique and above 0, else the reason.
std::string CheckConnIDs(const dbConLsts& list);

// The list text of a system in the settings record.
const std::string& LinkListText(const TSetupDataRec& setup, SisterSystem system);
std::string& LinkListText(TSetupDataRec& setup, SisterSystem system);

// The parameters that open the entry's database: a file entry's file must
// lie inside `fileFolder` (after resolving links and ".."). nullopt with
// `why` set when the entry names no engine, no file or a file outside.
std::optional<db::ConnectParams> SisterConnectParams(const TdbConnectionList& entry,
                                                     const std::filesystem::path& fileFolder, std::string* why);

// A stable text naming the database an entry reaches ("file:" + resolved
// path, or "pg:" + host/port/database): what the posting records key on, so
// two entries that reach one database share their records.
std::string SisterDatabaseIdentity(const db::ConnectParams& params);

// Opens the session's connection field on the entry's database. The field
// is closed first whatever follows, so a refused entry never leaves it on
// the previous database. False with module.LastError set (and a
// "GetVelmoDB:" line in the core log) when the entry names no usable
// database or it cannot be opened.
bool OpenLinkConnection(TUniMainModule& module, const TdbConnectionList& entry,
                        std::unique_ptr<Tx11AdoConnection>& connection);
