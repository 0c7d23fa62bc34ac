// The party forms' shared frame: the banks, vendors and customers that a
// sister system (hotel, stock, pharmacy) keeps in its own database, each
// linked to an account of the accounting database.
//
//   empty --Connect Db (an entry of the system's list)--> rows of that database
//     ^            | entry refused or statement failed: error box
//     +------------+ (the form's connection stays closed, the list empty)
//   rows --Add / edit / account button--> editing --Save (checks, then the
//   numbering and uniqueness checks inside the row's transaction)--> rows
//   rows --Delete (right, protected row, in use, Yes)--> the clean-up and
//   the delete in one transaction, in use checked again inside it
//
// Invariants:
//  1. Each form owns its linked entry, hotel number and connection: two
//     forms of one session never write into each other's database or hotel.
//  2. The browser sees "ID: ConnName" of each entry, never a password.
//  3. A count that fails refuses the save or the delete with its error.
//  4. Numbering, the uniqueness counts and the in-use count run inside the
//     transaction that writes (a lock per table, and per hotel for the
//     hotel forms, on PostgreSQL; the write transaction on SQLite), so two
//     sessions never get one number.
//  5. The code and phone edits take only their characters (the browser
//     drops the others as they are typed or pasted, the edit refuses them);
//     a forged code or phone, and an account that is not a posting account
//     of the link's firm and year, are refused again on save.
//  6. Rights: Add, Edit and Delete of the screen key for the row's actions.
#pragma once

#include "core/session/Screen.h"
#include "integration/SisterLinks.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Tx11AdoConnection;

namespace web {
class ComboBox;
class Button;
class DBEdit;
class FieldGrid;
}  // namespace web

// A table whose rows name the party: the party is in use while one does.
struct PartyUse {
  std::string_view table;
  std::string_view column;
};

// The catalogue items a member shows; the defaults are the bank and vendor
// forms' items.
struct PartyItems {
  int notFound = 1;
  int badName = 2;
  int badNumber = 3;  // a number below 0 (0: not checked)
  int badCode = 3;    // a code of characters the key filter keeps out (0: a fixed text)
  int dupNumber = 4;
  int dupName = 4;
  int inUse = 6;
  int askDelete = 7;
  int searchTitle = 8;
  int codePrompt = 9;
  int namePrompt = 10;
  int dupCode = 11;
  int noCode = 12;
};

// A column of the party that names a row of another table of the sister
// database (of the same column name); a number above 0 must be there.
struct PartyRef {
  std::string_view table;   // "Areas" (empty: none)
  std::string_view column;  // "Area_id"
  int item = 0;             // the refusal's message item
};

// What differs between the members of the frame.
struct PartyTableDef {
  SisterSystem system = SisterSystem::Stock;
  std::string_view table{};     // "Banks"
  std::string_view number{};    // "Bank_id"
  std::string_view code{};      // "Bank_Code"
  std::string_view nameA{};     // "Bank_name"
  std::string_view nameE{};     // "Bank_nameE"
  std::string_view account{};   // "Acc_Bank_ID"
  std::string_view accountButton{};  // "BtnAccBank"
  std::vector<PartyUse> uses{};      // in-use tables
  // Statements run before the party's row is deleted, in the same
  // transaction; ":V" is the party's number.
  std::vector<std::string_view> cleanUp{};
  std::int64_t protectedNumber = -1;  // a row never edited nor deleted (-1: none)
  int protectedItem = 0;              // its message item
  bool numberEveryNew = false;        // a new row's code is always its number
  bool userOnNew = false;             // User_id := the session's user for a new row
  std::vector<std::string_view> zeroOnNew{};  // money columns a new row starts at 0
  PartyItems items{};
  bool numberBeforeCode = false;  // the number's uniqueness is checked before the code's
  bool askByNumber = false;       // the delete question names the number, not the code
  bool userOnSave = false;        // User_id := the session's user at every save
  std::vector<std::string_view> notNegative{};  // numeric columns a save turns from below 0 to 0
  PartyRef ref{};                 // a checked reference (the customer's area)
  bool ownFields = false;         // the member lays out its own edits (then the account)
  bool accountTyped = false;      // the account can be typed as well as picked (else read-only)
};

class TPartyForm : public ScreenForm {
public:
  TPartyForm(TUniMainModule& module, const ScreenDef& def, PartyTableDef table);
  // A member that lays out its own toolbar and detail (the hotel forms):
  // only the events are bound here. `dataSet` names the party data set;
  // `hotel` is the hotel number's column of a table that keeps the parties
  // of several hotels ("Hotel_id"; empty for the stock and pharmacy
  // systems), whose rows, numbers, counts (in-use tables too) and lock are
  // then the form's hotel's.
  enum class OwnLayout { Yes };
  TPartyForm(TUniMainModule& module, const ScreenDef& def, PartyTableDef table, OwnLayout,
             std::string_view dataSet = "db", std::string_view hotel = {});
  ~TPartyForm() override;

  // "Connect Db": opens the rows of the entry chosen in DBList (the last
  // entry when none is chosen).
  void x11SpeedButton1Click();
  void btnRefreshClick();
  void btnDel_dbClick();
  // Moves to the first row whose code ("Code") or name ("Name") begins with
  // `typed`, "*" standing for any run of characters; item 1 when none.
  void Search(bool byName, const std::string& typed);
  void btnGotoCodeClick() { askSearch(false); }
  void btnGotoNameClick() { askSearch(true); }
  void BtnAccClick();
  // Sets the account link of the current row as the picker's OK does.
  void SetAccount(std::int64_t account);

  Tx60ADODataSet& Db() { return db_; }
  std::int32_t ConnectionId() const { return connId_; }
  // The form's connection (null before the first successful connect).
  Tx11AdoConnection* Connection() const { return conn_.get(); }
  // The hotel of the entry the form connected last (0 before, and for the
  // stock and pharmacy forms): the form's own, never the session's.
  std::int32_t HotelId() const { return hotelId_; }
  const PartyTableDef& Table() const { return table_; }

  // The texts a code may be made of (digits, Latin letters, "()-/:_" and
  // the Arabic letters of the sister systems' code page) and a phone
  // (digits and "-").
  static bool IsValidCode(std::string_view code);
  static bool IsValidPhone(std::string_view phone);

protected:
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db_;
  std::unique_ptr<Tx11AdoConnection> conn_;
  web::FieldGrid* grid_ = nullptr;

  // The account edit and its picker button, at the end of the field grid.
  void addAccountField(std::string caption);
  // An edit of the row's `field` in the field grid.
  web::DBEdit* addEdit(std::string_view field, std::string caption, int maxLength = 0);
  // Opens the member's look-up data on the form's connection before the
  // rows; a failure throws db::Error.
  virtual void openLookups() {}

  const TSetupDataRec& setup() const;
  // The linked-database list of the form's system, read when the form is made.
  const dbConLsts& entries() const { return entries_; }

  // The save's steps: before the post (no database write yet) and inside
  // the post's transaction, before the row's statement; a data field's
  // change.
  virtual void dbBeforePost();
  virtual void dbBeforeWrite();
  virtual void dbNewRecord();
  virtual void dbAfterScroll() {}
  virtual void dbFieldChange(std::string_view /*field*/) {}
  // The delete's question and its in-use refusal.
  virtual std::string deleteQuestion();
  virtual std::string inUseText() { return Fx_.GetItem(table_.items.inUse); }
  // Refuses a typed or forged account that is not a posting account of the
  // link's firm and year.
  void checkAccount();
  // Counts on the form's connection, within the form's hotel when
  // `perHotel`; a failure throws (refuses).
  std::int64_t countWhere(std::string_view table, std::string_view column, const db::Value& value,
                          const db::Value& except = {}, bool perHotel = false);
  // The largest party number (of the form's hotel) plus one.
  std::int64_t nextNumber();
  bool inUse(const db::Value& number);
  // Serialises the savers of the party table (and hotel) until the
  // transaction ends.
  void lockTable();
  // The "Select Connection " panel: DBList and "Connect Db".
  void buildConnectPanel();

  bool numbered_ = false;    // the new row's number was given by the save
  bool codeFromNumber_ = false;

private:
  void fillDBList();
  void openRows();
  void askSearch(bool byName);
  // The party dataset's moments and writer on the form's connection.
  DataSetDesc partyDataSet();
  // Inside the delete's transaction, before the row's statement.
  void dbBeforeDelete();
  void dbPostError();

  PartyTableDef table_;
  std::string hotel_;  // the hotel number's column, or empty
  dbConLsts entries_;
  std::int32_t connId_ = 0;
  std::int32_t hotelId_ = 0;
  web::ComboBox* DBList_ = nullptr;
};

// The catalogues of the stock and pharmacy bank, vendor and customer forms.
std::span<const CatalogueDecl> BankCatalogues();
std::span<const CatalogueDecl> VendorCatalogues();
std::span<const CatalogueDecl> CustomerCatalogues();
// The banks of a system's database (the hotel names its bank columns
// Name_a and Name_e), in use while vouchers name them.
PartyTableDef BankTable(SisterSystem system);
// The vendors of a stock or pharmacy database: vendor 0 protected, each new
// one numbered, its ledger rows and item links cleaned up with it.
PartyTableDef VendorTable(SisterSystem system);
// Registers a party form with the open routine that checks the system's
// link switch before the right.
void RegisterPartyScreen(TRegistries& registries, const ScreenDef& def, SisterSystem system,
                         std::function<void()> open);
