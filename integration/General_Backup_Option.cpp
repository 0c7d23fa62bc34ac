// TBackupDBOptions: see General_Backup_Option.h.
#include "integration/General_Backup_Option.h"

#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/session/ComboFill.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "core/session/RightsCheck.h"
#include "platform/db/MemoryRows.h"
#include "platform/web/Abandon.h"
#include "platform/web/PageControl.h"
#include "shell/AccSelect.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

namespace {
namespace backupoptions {

// Edits the stored backup options and the links to the hotel, stock and pharmacy systems, one tab
// for each. The constructor builds the controls, and FxOpen loads the system settings into copy_
// and fills the controls and three in-memory connection lists from it. Grid edits stay in those
// lists until Ok, when Button_Click builds a new record from copy_ and the controls, saves it and
// then carries the same values into the session's Setup. Cancel closes without storing anything.
constexpr MsgItem kMsg[] = {
    {902, "", "Select Firm_id, Name_a From Firms Order By Name_a", MsgTexts::Sql},
    {900, "", "Select Year_id, Date_start, Date_end From Fiscal_Years Where Firm_id = :Firm Order By Year_id",
     MsgTexts::Sql},
    {903, "", "Select User_id, User_name From secUsers\r\nWhere User_id>0\r\nOrder By User_name;", MsgTexts::Sql},
    // Our own: a stored list that cannot be read, and one that cannot be stored.
    {910, "تعذرت قراءة قائمة قواعد البيانات المرتبطة المخزنة؛ ستبقى كما هي دون تعديل: ",
     "The stored list of linked databases cannot be read; it is kept as stored: "},
    {911, "لا يمكن حفظ قائمة قواعد البيانات المرتبطة: ", "The list of linked databases cannot be saved: "},
};
// The constructor fetches this catalogue by the name "Msg", so the two must stay the same.
constexpr CatalogueDecl kCatalogues[] = {{"Msg", kMsg}};

// A list's rows, held in memory; the passwords are kept but never shown.
// Row_no is the order the list is stored in: a row added in the grid goes
// after the rows read.
db::RecordSet listRows(const dbConLsts& list) {
  // Values are matched to columns by position: a field added here needs its column at the same
  // place in the list below, and also a line in listOf, or it is lost on saving.
  std::vector<db::Row> rows;
  // Numbering starts at 1, so three stored entries get 1, 2 and 3, and the first row added in the
  // grid gets 4.
  std::int64_t rowNo = 0;
  for (const TdbConnectionList& e : list.ConList)
    rows.push_back({db::Value(++rowNo), db::Value(e.ID), db::Value(e.IsAccess ? 1 : 0),
                    db::Value(e.IsSQLServer ? 1 : 0), db::Value(e.AccessDBName),
                    db::Value(e.SQLServerName), db::Value(e.SQLDBName), db::Value(e.SQLUserName),
                    db::Value(e.SQLPass), db::Value(e.ConnName), db::Value(e.AccessDBPass), db::Value(e.HotelPass),
                    db::Value(e.Hotel_ID)});
  // The columns are declared even when the list is empty, so the grid and the new-record handler
  // still find their fields. The two flags are integers, 1 or 0, to suit the toggle columns.
  return db::memoryRows({{"Row_no", db::FieldType::Integer},
                         {"ID", db::FieldType::Integer},
                         {"ISAccess", db::FieldType::Integer},
                         {"IsSQLServer", db::FieldType::Integer},
                         {"AccessDBName", db::FieldType::Text},
                         {"SQLServerName", db::FieldType::Text},
                         {"SQLDBName", db::FieldType::Text},
                         {"SQLUserName", db::FieldType::Text},
                         {"SQLPass", db::FieldType::Text},
                         {"ConnName", db::FieldType::Text},
                         {"AccessDBPass", db::FieldType::Text},
                         {"HotelPass", db::FieldType::Text},
                         {"Hotel_ID", db::FieldType::Integer}},
                        std::move(rows));
}

// The largest value of an integer column over the rows held (0 for none).
std::int64_t highest(const db::DataSet& ds, std::string_view column) {
  // Starting from 0 makes an empty set give 0, so the callers' "highest + 1" begins at 1. Values
  // 2, 5 and 3 give 5, and the next row gets 6.
  std::int64_t top = 0;
  for (std::size_t i = 0; i < ds.recordCount(); ++i) {
    // A row whose column is not filled in yet, such as one being added, must not be read as a
    // number.
    const db::Value v = ds.valueAt(i, column);
    if (!v.isNull()) top = std::max(top, v.asInt());
  }
  return top;
}

// The result names the data set and is also the tail of the list's control names, so it has to
// differ for each system.
const char* listName(SisterSystem s) {
  switch (s) {
    case SisterSystem::Hotel: return "dbHotelDBs";
    case SisterSystem::Stock: return "dbStockDBs";
    // Pharmacy leaves the switch for the final return, which gives every path a value.
    case SisterSystem::Pharmacy: break;
  }
  return "dbPharmDbs";
}

// Reads a whole number and gives 0 for anything else: "12" gives 12, while "12a", "+5", an empty
// text and a number too large for 64 bits all give 0.
std::int64_t numberOr0(const std::string& text) {
  const std::string t = TrimBlanks(text);
  std::int64_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  // from_chars stops without error at the first character that is not a digit, so the end position
  // is tested too; otherwise "12a" would pass as 12.
  return ec == std::errc() && end == t.data() + t.size() ? v : 0;
}

// Builds the text of a year in the combo, month first: 1 January to 31 December 2024 gives "
// (01-01-2024) - (12-31-2024)". A null date leaves its brackets empty.
std::string yearName(const db::Value& start, const db::Value& end) {
  auto day = [](const db::Value& v) {
    if (v.isNull()) return std::string();
    const db::DateTime d = v.asDateTime();
    // Ten characters and the terminator fit a four-digit year; snprintf cuts off anything longer.
    char out[16];
    std::snprintf(out, sizeof out, "%02d-%02d-%04d", d.month(), d.day(), d.year());
    return std::string(out);
  };
  return " (" + day(start) + ") - (" + day(end) + ")";
}

}  // namespace backupoptions
}  // namespace

using backupoptions::highest;
using backupoptions::listName;
using backupoptions::numberOr0;

// The key is used again in Button_Click, where the right to open this screen is checked before
// saving.
const ScreenDef TBackupDBOptions::Def{
    .formClass = "TBackupDBOptions",
    .key = "General_Backup_Option",
    .english = "General Option Backup and Integration",
    .arabic = "خيارات النسخ الاحتياطى والربط ",
    .proc = "ShowBackupOptions",
    .right = OpenRight::Open,
    .instances = Instances::Single,
    .catalogues = backupoptions::kCatalogues,
};

// Only creates and connects controls; no stored value is read until FxOpen.
TBackupDBOptions::TBackupDBOptions(TUniMainModule& module) : ScreenForm(module, Def), Msg_(catalogue("Msg")) {
  setCaption(text("خيارات النسخ الاحتياطى", "Backup options"));
  setSize(860, 600);
  web::PageControl* pages = addWorkArea(*this, "pnlPages")->add<web::PageControl>("Pgcnr1");
  pages->setAlign(web::Align::Client);
  web::TabSheet* backup = pages->addPage("Pg_Page_1", text("خيارات النسخ الاحتياطى", "Backup options"));
  DoBackup_ = backup->add<web::CheckBox>("DoBackup", text("نسخ احتياطي", "Do Backup"));
  // The handler uses pbackup_, which is assigned on the next line, so the box must not be changed
  // before then.
  DoBackup_->changed().connect([this] { DoBackupChange(); });
  pbackup_ = backup->add<web::Panel>("pbackup");
  web::FieldGrid* grid = addFieldGrid(*pbackup_, "grdBackup");
  BackupPath_ = addField<web::Edit>(*grid, "lblBackupPath", text("مسار النسخ", "Backup path"), "BackupPath");
  BackupCount_ = addField<web::Edit>(*grid, "lblBackupCount", text("عدد النسخ", "Backup count"), "BackupCount");
  // This order must agree with page(), which takes the enum value less 1 as the index. The system
  // is also what FxOpen and Button_Click go by when they walk through pages_.
  pages_[0].system = SisterSystem::Hotel;
  pages_[1].system = SisterSystem::Stock;
  pages_[2].system = SisterSystem::Pharmacy;
  for (SisterSystem s : {SisterSystem::Hotel, SisterSystem::Stock, SisterSystem::Pharmacy}) buildPage(*pages, s);
  pages->setActivePageIndex(0);

  web::Panel* bar = addButtonBar();
  web::Button* cancel = bar->add<web::Button>("btnCancel", text("إهمال", "Cancel"));
  cancel->setCancel(true);
  // Both buttons end in Button_Click; the flag tells cancelling from saving.
  cancel->clicked().connect([this] { Button_Click(false); });
  web::Button* ok = bar->add<web::Button>("btnOk", text("موافق", "Ok"));
  ok->setDefault(true);
  ok->clicked().connect([this] { Button_Click(true); });
}

TBackupDBOptions::~TBackupDBOptions() = default;

// The enum values must run from 1 up to the number of pages: there is no range check, and 0 would
// wrap round to a huge index.
TBackupDBOptions::Page& TBackupDBOptions::page(SisterSystem system) {
  return pages_[static_cast<std::size_t>(system) - 1];
}

// Creates one system's tab and fills in its Page, whose pointers the other methods rely on.
// Handlers capture the system and look the Page up when they run, so they also see members
// assigned later in this method.
void TBackupDBOptions::buildPage(web::PageControl& pages, SisterSystem system) {
  Page& p = page(system);
  const bool hotel = system == SisterSystem::Hotel, stock = system == SisterSystem::Stock;
  // The prefix keeps control names apart between tabs: the customer account is AccHCust, AccStCust
  // or AccPhCust.
  const std::string prefix = hotel ? "AccH" : stock ? "AccSt" : "AccPh";
  const std::string firmPrefix = hotel ? "AccH" : stock ? "AccSt" : "AccPh";
  web::TabSheet* sheet =
      pages.addPage(hotel ? "Page_2" : stock ? "Page_3" : "Page_4",
                    hotel ? text("الربط بنظام الفنادق", "Link To  Hotel system")
                          : stock ? text("الربط بنظام المخازن", "Link To Stock  system")
                                  : text("الربط بنظام الصيدليات", "Link to Pharmacy system"));
  p.link = sheet->add<web::CheckBox>(hotel ? "chLinkToHotel" : stock ? "chLinkToStock" : "ChLinkToPharmacy",
                                     hotel ? text("الربط بنظام الفنادق", "Link to Hotel System")
                                           : stock ? text("الربط بنظام المخازن", "Link to Stock system")
                                                   : text("الربط بنظام الصيدليات", "Link to Pharmacy system"));
  p.link->changed().connect([this, system] { LinkClick(system); });
  p.panel = sheet->add<web::Panel>(hotel ? "p3" : stock ? "p4" : "p5");
  p.panel->setFlow(web::Flow::Column);
  p.panel->setAlign(web::Align::Client);
  web::FieldGrid* fields = addFieldGrid(*p.panel, "grd" + prefix, 3);
  p.firm = addField<web::ComboBox>(*fields, "lbl" + firmPrefix + "Firm", text(" المنشأة", " Firm"),
                                   (stock ? std::string("AccSt") : prefix) + "Firm_id");
  p.year = addField<web::ComboBox>(*fields, "lbl" + firmPrefix + "Year", text(" العام", " Year"),
                                   (stock ? std::string("AccSt") : prefix) + "Year_id");
  p.user = addField<web::ComboBox>(*fields, "lbl" + firmPrefix + "User", text(" المستخدم", " User name"),
                                   prefix + "User");
  // Years belong to a firm, so another firm means another list of years.
  p.firm->changed().connect([this, system] { FirmChange(system); });
  struct Acc {
    const char* suffix;
    const char* arabic;
    const char* english;
  };
  // Each suffix serves three purposes: it completes the control names, names the picker button and
  // selects the settings field below.
  std::vector<Acc> accounts = {{"Cust", "حساب العملاء", "Cust. account"},
                               {"Bank", "حساب البنك", "Bank account"},
                               {"Cash", "حساب الصندوق", "Cash account"}};
  // The hotel link has no vendor or purchase account, so its tab shows four accounts and the other
  // two tabs six.
  if (!hotel) {
    accounts.push_back({"Vendor", "حساب الموردين", "Vendors account"});
    accounts.push_back({"Purchase", "حساب المشتريات", "Purchase account"});
  }
  accounts.push_back({"Sales", "حساب المبيعات", "Sales account"});
  for (const Acc& a : accounts) {
    const std::string name = prefix + a.suffix;
    // The edit and its picker share the field's cell, as one field.
    fields->add<web::Label>("lbl" + name, text(a.arabic, a.english));
    web::Panel* line = fields->add<web::Panel>("pnl" + name);
    line->setFlow(web::Flow::Row);
    web::Edit* edit = line->add<web::Edit>(name);
    edit->setWidth(110);
    web::Button* picker = line->add<web::Button>((hotel ? "btnH" : stock ? "btnSt" : "btnPh") + std::string(a.suffix), "...");
    picker->setHelpKeyword(name);
    // Each button captures its own edit, so one handler serves every account on the tab.
    picker->clicked().connect([this, system, edit] { AccountPickerClick(system, edit); });
    // A pointer to member ties the edit to its settings field. FxOpen reads and Button_Click
    // writes through the same pair, so neither needs a list of accounts.
    std::int64_t TSetupDataRec::*field = nullptr;
    const std::string key = a.suffix;
    if (hotel) {
      // In all three branches the last choice is the sales field. A new suffix needs its own test
      // here, or its edit would silently share the sales account.
      field = key == "Cust" ? &TSetupDataRec::AccHCust : key == "Bank" ? &TSetupDataRec::AccHBank
            : key == "Cash" ? &TSetupDataRec::AccHCash : &TSetupDataRec::AccHSales;
    } else if (stock) {
      field = key == "Cust" ? &TSetupDataRec::AccStCust : key == "Bank" ? &TSetupDataRec::AccStBank
            : key == "Cash" ? &TSetupDataRec::AccStCash : key == "Vendor" ? &TSetupDataRec::AccStVendor
            : key == "Purchase" ? &TSetupDataRec::AccStPurchase : &TSetupDataRec::AccStSales;
    } else {
      field = key == "Cust" ? &TSetupDataRec::AccPhCust : key == "Bank" ? &TSetupDataRec::AccPhBank
            : key == "Cash" ? &TSetupDataRec::AccPhCash : key == "Vendor" ? &TSetupDataRec::AccPhVendor
            : key == "Purchase" ? &TSetupDataRec::AccPhPurchase : &TSetupDataRec::AccPhSales;
    }
    p.accounts.push_back({edit, field});
  }

  // The list: rows held in memory, shown in a grid without their passwords.
  const std::string table = listName(system);
  p.list = &addDataSet(table);
  // Defaults for a row added in the grid: the next free number after the highest ID (IDs 1 and 4
  // give 5), marked as a file database and not a server.
  p.list->events().onNewRecord = [](db::DataSet& ds) {
    ds.setField("ID", highest(ds, "ID") + 1);
    ds.setField("ISAccess", 1);
    ds.setField("IsSQLServer", 0);
    ds.setField("Hotel_ID", 0);
  };
  // Passwords are typed outside the grid and reach the row only here, as it is posted. An empty
  // box means "unchanged" and leaves the row's password alone.
  p.list->events().beforePost = [this, system](db::DataSet& ds) {
    Page& pg = page(system);
    if (!pg.password->text().empty()) ds.setField("SQLPass", pg.password->text());
    // Only the hotel tab creates this box, so the pointer is tested first.
    if (pg.hotelPassword && !pg.hotelPassword->text().empty()) ds.setField("HotelPass", pg.hotelPassword->text());
    // Emptied after use, so that one row's password is not written into the next row posted.
    pg.password->setText({});
    if (pg.hotelPassword) pg.hotelPassword->setText({});
  };
  // A change stays in the rows until Ok stores the list; a new row is
  // stored after the others.
  p.list->events().write = [](db::DataSet& ds) {
    // An edited row keeps its number and so its place in the stored list; only an inserted row is
    // numbered, after the highest so far.
    if (ds.state() == db::DataSetState::Insert) ds.setField("Row_no", highest(ds, "Row_no") + 1);
  };
  // The list with its navigator and the current row's passwords, together
  // below the link's fields.
  web::Panel* listArea = addWorkArea(*p.panel, "pnlList" + table);
  web::Panel* nav = addToolbar(*listArea, "pnlNav" + table);
  // The table name is added to each action, giving for example btn_Add_dbHotelDBs. The spelling of
  // these prefixes is part of the control names.
  for (const char* action : {"btn_Add_", "btnCabcel_", "btnSAve_"}) addNavButton(*nav, action + table);
  web::FieldGrid* secrets = addFieldGrid(*listArea, "grdPass" + table, 3);
  p.password = addField<web::Edit>(*secrets, "lblPass" + table, text("كلمة المرور", "Password"), "SQLPass" + table);
  p.password->setPassword(true);
  if (hotel) {
    p.hotelPassword = addField<web::Edit>(*secrets, "lblHotelPass", text("كلمة مرور الفندق", "Hotel Password"), "HotelPass");
    p.hotelPassword->setPassword(true);
  }
  p.grid = listArea->add<web::Grid>("G" + table, p.list);
  p.grid->setAlign(web::Align::Client);
  // Rows can be started in the grid itself; they get their defaults from onNewRecord above.
  p.grid->setAllowInsert(true);
  p.grid->addColumn("ID", "رقم", "ID", 50);
  // On the other tabs the column is not shown, and a new row keeps the default Hotel_ID of 0.
  if (hotel) p.grid->addColumn("Hotel_ID", "رقم الفندق", "Hotel Id ", 70);
  p.grid->addColumn("ConnName", "الاسم", "Name", 140);
  p.grid->addColumn("ISAccess", "ملف", "DB Access", 70).toggle = true;
  p.grid->addColumn("AccessDBName", "اسم الملف", "Database Name", 160);
  p.grid->addColumn("IsSQLServer", "خادم", "SQL Database", 70).toggle = true;
  p.grid->addColumn("SQLServerName", "الخادم", "Server name", 120);
  p.grid->addColumn("SQLDBName", "قاعدة البيانات", "DB Name", 110);
  p.grid->addColumn("SQLUserName", "المستخدم", "User name", 100);
}

// Loads the record first, since everything after it reads copy_. For each tab the order matters:
// firms are filled and selected before fillYears, which reads the chosen firm, and the stored year
// can be selected only once the years are there.
void TBackupDBOptions::FxOpen() {
  // A copy of the stored system values; the session's record is left alone.
  LoadSettings(module().Conn, copy_, 0, 0, module().SettingsContextOf());
  DoBackup_->setChecked(copy_.DoBackup);
  BackupPath_->setText(copy_.BackupPath);
  BackupCount_->setText(std::to_string(copy_.BackupCount));
  for (Page& p : pages_) {
    const LinkAccounts link = LinkAccountsOf(copy_, p.system);
    p.link->setChecked(p.system == SisterSystem::Hotel ? copy_.ISLinkToHotel
                       : p.system == SisterSystem::Stock ? copy_.ISLinkToStock
                                                         : copy_.ISLinkToPharmacy);
    FillCombo(module(), *p.firm, Msg_.GetStrE(902), "Firm_id", "Name_a", "Name_a");
    SelectComboCode(*p.firm, std::to_string(link.firm));
    fillYears(p);
    SelectComboCode(*p.year, std::to_string(link.year));
    FillCombo(module(), *p.user, Msg_.GetStrE(903), "User_id", "User_name", "User_name");
    SelectComboCode(*p.user, std::to_string(link.user));
    // Accounts are shown as plain numbers, so one that is not set appears as 0.
    for (auto& [edit, field] : p.accounts) edit->setText(std::to_string(copy_.*field));
    loadList(p);
    // Called directly so that the panel agrees with the box even if setting the box changed
    // nothing. DoBackupChange below is called for the same reason.
    LinkClick(p.system);
  }
  DoBackupChange();
}

// Refills the years of the firm now chosen and selects none of them; FxOpen selects the stored
// year afterwards.
void TBackupDBOptions::fillYears(Page& p) {
  p.year->clearItems();
  const std::string firm = GetComboCode(*p.firm);
  // "0" is treated as no firm chosen, which leaves the list empty.
  if (firm == "0") return;
  const db::RecordSet rs =
      module().Conn.Database().query(Msg_.GetStrE(900), {{"Firm", static_cast<std::int32_t>(numberOr0(firm))}});
  // Columns are read by position, so they follow the Select of message 900: Year_id, Date_start,
  // Date_end.
  for (auto row : rs) p.year->addItem(row[0].asInt(), backupoptions::yearName(row[1], row[2]));
}

// Reads the list from copy_, not from the session, and puts its rows into the tab's data set.
void TBackupDBOptions::loadList(Page& p) {
  const ConnListRead read = ReadConnList(LinkListText(copy_, p.system));
  // Button_Click tests this flag: when it is false, the stored text is passed on untouched and not
  // replaced by the part that could be read.
  p.listReadable = read.ok;
  // The data set may still be open from an earlier load, so it is closed before it gets new rows.
  if (p.list->isActive()) p.list->close();
  p.list->openRows(backupoptions::listRows(read.list));
  updateNavButtons();
  if (!read.ok) {
    // Kept as stored: the page shows what could be read and stores nothing.
    p.list->_AllowAdd = p.list->_AllowEdit = p.list->_AllowDel = false;
    p.grid->setEnabled(false);
    ShowMsg(this, Msg_.GetItem(910) + read.error);
  }
}

// Turns the grid's rows back into a connection list. The list is returned even when the check
// fails, so the caller must look at error before using it.
dbConLsts TBackupDBOptions::listOf(Page& p, std::string& error) {
  // A row still being edited is posted first; this also runs beforePost, which brings in the
  // passwords typed for it.
  if (p.list->state() == db::DataSetState::Edit || p.list->state() == db::DataSetState::Insert) p.list->post();
  // In the order stored (Row_no), whatever the grid's order.
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  // Pairs sort by Row_no and then by index: rows numbered 3, 1, 2 are read at indexes 1, 2, 0.
  // Row_no is read without a null test because listRows and the write handler give every row a
  // number.
  for (std::size_t i = 0; i < p.list->recordCount(); ++i) order.emplace_back(p.list->valueAt(i, "Row_no").asInt(), i);
  std::sort(order.begin(), order.end());
  dbConLsts out;
  for (const auto& [rowNo, i] : order) {
    auto value = [&](std::string_view column) { return p.list->valueAt(i, column); };
    TdbConnectionList e;
    // A number left blank in the grid is stored as 0.
    e.ID = static_cast<std::int32_t>(value("ID").isNull() ? 0 : value("ID").asInt());
    // Blank counts as off, and any value other than 0 as on.
    e.IsAccess = !value("ISAccess").isNull() && value("ISAccess").asInt() != 0;
    e.IsSQLServer = !value("IsSQLServer").isNull() && value("IsSQLServer").asInt() != 0;
    e.AccessDBName = value("AccessDBName").toText();
    e.SQLServerName = value("SQLServerName").toText();
    e.SQLDBName = value("SQLDBName").toText();
    e.SQLUserName = value("SQLUserName").toText();
    e.SQLPass = value("SQLPass").toText();
    e.ConnName = value("ConnName").toText();
    e.AccessDBPass = value("AccessDBPass").toText();
    e.HotelPass = value("HotelPass").toText();
    e.Hotel_ID = static_cast<std::int32_t>(value("Hotel_ID").isNull() ? 0 : value("Hotel_ID").asInt());
    out.ConList.push_back(std::move(e));
  }
  // An empty text means the list passed; otherwise it is the reason shown to the user.
  error = CheckConnIDs(out);
  return out;
}

// Cancel leaves at once, with copy_, the stored values and the session as they were. Ok collects,
// saves and only then updates the session, so a failure on the way leaves the session's record
// unchanged.
void TBackupDBOptions::Button_Click(bool ok) {
  if (!ok) {
    close(web::mrCancel);
    return;
  }
  CheckCanOpen(module(), Def.key);
  // Starting from copy_ keeps the settings this form does not show. Working on a separate record
  // means that an abort halfway leaves copy_ as loaded.
  TSetupDataRec next = copy_;
  next.DoBackup = DoBackup_->isChecked();
  next.BackupPath = BackupPath_->text();
  // The last backup date is cleared on every Ok, whether or not an option changed, and the session
  // gets the same 0 below.
  next.BackupLastDate = 0;
  // An empty or non-numeric count is stored as 0.
  next.BackupCount = static_cast<std::int32_t>(numberOr0(BackupCount_->text()));
  // The conditional below yields the field itself, so the assignment goes straight into the flag
  // of this tab's system.
  for (Page& p : pages_) {
    (p.system == SisterSystem::Hotel ? next.ISLinkToHotel
     : p.system == SisterSystem::Stock ? next.ISLinkToStock
                                       : next.ISLinkToPharmacy) = p.link->isChecked();
    if (p.listReadable) {
      std::string error;
      const dbConLsts list = listOf(p, error);
      // One bad list stops the whole save. Nothing is stored yet at this point: tabs already
      // handled have changed only next.
      if (!error.empty()) ShowMsgAndAbort(Msg_.GetItem(911) + error, this);
      // LinkListText refers to the system's text field inside next, so assigning to it replaces
      // the stored list.
      LinkListText(next, p.system) = ConnListToText(list);
    }
    const auto firm = static_cast<std::int32_t>(numberOr0(GetComboCode(*p.firm)));
    const auto year = static_cast<std::int32_t>(numberOr0(GetComboCode(*p.year)));
    const auto user = static_cast<std::int32_t>(numberOr0(GetComboCode(*p.user)));
    // These fields are spelled differently for each system (AccSTFirm_id, but AccStCust among the
    // accounts), so each is named here and not built from a prefix.
    switch (p.system) {
      case SisterSystem::Hotel: next.AccHFirm_id = firm, next.AccHYear_id = year, next.AccHUser = user; break;
      case SisterSystem::Stock: next.AccSTFirm_id = firm, next.AccSTYear_id = year, next.AccSTUser = user; break;
      case SisterSystem::Pharmacy: next.AccPhFirm_id = firm, next.AccPhYear_id = year, next.AccPhUser = user; break;
    }
    // Writes through the pairs set up in buildPage. Accounts can be typed by hand, and text that
    // is not a number is stored as 0.
    for (auto& [edit, field] : p.accounts) next.*field = numberOr0(edit->text());
  }
  // Saved under the same two zeros that FxOpen loads with, so the next opening reads these values
  // back.
  SaveSettings(module().Conn, next, 0, 0, module().SettingsContextOf());
  copy_ = next;
  // The session follows the stored system values; its own firm, year and
  // numbering stay as they are.
  TSetupDataRec& s = module().Setup;
  // Copied field by field, because assigning the whole record would replace the session's own firm
  // and year. A setting added to this form needs a line here as well, or the session keeps its old
  // value.
  s.DoBackup = next.DoBackup, s.BackupPath = next.BackupPath, s.BackupCount = next.BackupCount;
  s.BackupLastDate = next.BackupLastDate;
  // The hotel group has no vendor or purchase account, unlike the stock and pharmacy groups below.
  s.ISLinkToHotel = next.ISLinkToHotel, s.LinkToHotelConnStr = next.LinkToHotelConnStr;
  s.AccHFirm_id = next.AccHFirm_id, s.AccHYear_id = next.AccHYear_id, s.AccHUser = next.AccHUser;
  s.AccHSales = next.AccHSales, s.AccHCust = next.AccHCust, s.AccHCash = next.AccHCash, s.AccHBank = next.AccHBank;
  s.ISLinkToStock = next.ISLinkToStock, s.LinkTostockConnStr = next.LinkTostockConnStr;
  s.AccSTFirm_id = next.AccSTFirm_id, s.AccSTYear_id = next.AccSTYear_id, s.AccSTUser = next.AccSTUser;
  s.AccStVendor = next.AccStVendor, s.AccStCust = next.AccStCust, s.AccStBank = next.AccStBank;
  s.AccStPurchase = next.AccStPurchase, s.AccStSales = next.AccStSales, s.AccStCash = next.AccStCash;
  s.ISLinkToPharmacy = next.ISLinkToPharmacy, s.LinkToPharmacyConnStr = next.LinkToPharmacyConnStr;
  s.AccPhFirm_id = next.AccPhFirm_id, s.AccPhYear_id = next.AccPhYear_id, s.AccPhUser = next.AccPhUser;
  s.AccPhVendor = next.AccPhVendor, s.AccPhCust = next.AccPhCust, s.AccPhBank = next.AccPhBank;
  s.AccPhPurchase = next.AccPhPurchase, s.AccPhSales = next.AccPhSales, s.AccPhCash = next.AccPhCash;
  close(web::mrOk);
}

// Only switches the controls off. Path and count keep their text, and Ok stores them even when the
// box is not checked.
void TBackupDBOptions::DoBackupChange() { pbackup_->setEnabled(DoBackup_->isChecked()); }

// Unchecking a link disables its tab's fields but clears nothing: Ok still stores the firm,
// accounts and list, so they are there when the link is switched on again.
void TBackupDBOptions::LinkClick(SisterSystem system) {
  Page& p = page(system);
  p.panel->setEnabled(p.link->isChecked());
}

// Runs after the user picks another firm; the year has to be chosen again, as the old one belonged
// to the previous firm.
void TBackupDBOptions::FirmChange(SisterSystem system) { fillYears(page(system)); }

// Lets the user pick an account for the edit beside the button. The choice only changes the edit's
// text and is not stored until Ok.
void TBackupDBOptions::AccountPickerClick(SisterSystem system, web::Edit* target) {
  Page& p = page(system);
  const std::string firm = GetComboCode(*p.firm), year = GetComboCode(*p.year);
  // The account selection is given both a firm and a year, so without either one the button does
  // nothing.
  if (firm == "0" || year == "0") return;
  SelectAccount(
      [target](TAccSelect& accounts, int result) {
        // The result arrives through this callback; cancelling, or confirming with no account
        // selected, leaves the edit as it was.
        if (result == web::mrOk && accounts.SelectedAccount > 0) target->setText(std::to_string(accounts.SelectedAccount));
      },
      static_cast<std::int32_t>(numberOr0(firm)), static_cast<std::int32_t>(numberOr0(year)), target, 0);
}
