// THotelCustEdit: see Hotel_Cust_Edit.h.
#include "integration/Hotel_Cust_Edit.h"

#include "components/IntDate.h"
#include "components/Utils.h"
#include "components/X11AdoConnection.h"
#include "core/session/MainModule.h"
#include "core/session/Messages.h"
#include "platform/db/Connection.h"
#include "platform/web/Controls.h"
#include "platform/web/DataControls.h"
#include "platform/web/Grid.h"
#include "platform/web/PageControl.h"
#include "shell/ListsSearch.h"
#include "shell/UniFormCalendar.h"

namespace {
namespace hotelcust {

// Item 1 answers two refusals: a number below zero in dbBeforePost and a number another guest
// already holds in dbBeforeWrite.
constexpr MsgItem kFx[] = {
    {1, "سجل مكرر. رقم العميل موجود بالفعل.", "Duplicate record. The customer number already exists."},
};
constexpr CatalogueDecl kCatalogues[] = {{"Fx", kFx}};

// The five list columns, their hotel lists and pick buttons.
struct ListColumn {
  const char* field;
  // The List_Id under which the hotel's Lists table keeps this column's items; the picker and the
  // caption query both use it.
  int list;
  const char* button;
  const char* arabic;
  const char* english;
};
// The position in this table is the index shared by the pick buttons, captions_, btnPickListClick
// and SetListItem. A row added or moved here shifts them all, and the array size and the
// constructor's loop are both fixed at five.
constexpr ListColumn kLists[] = {
    {"Gender", 8, "btnGender", "النوع :", "Gender :"},
    {"National_id", 3, "btnNational", "الجنسية :", "Nationality :"},
    {"Religion_id", 2, "btnReligion", "الديانة:", "Religion:"},
    {"Job_id", 7, "btnJob", "الوظيفة :", "Job :"},
    {"ID_type", 4, "btnIDType", "نوع الهوية :", "ID card type :"},
};

// The three dates, each a Gregorian column and its Hijri twin.
struct DatePair {
  const char* gregorian;
  const char* hijri;
  const char* arabic;
  const char* english;
};
// btnDateClick and SetDate address these rows by position, while dbFieldChange finds them by
// column name. A column listed here also gets the IntDate type in the constructor.
constexpr DatePair kDates[] = {
    {"ID_date", "ID_dateH", "تاريخ الإصدار", "Issue date"},
    {"ID_Exp_Date", "ID_Exp_DateH", "تاريخ الانتهاء", "ID Exp. date"},
    {"Birth_Date", "Birth_DateH", "تاريخ الميلاد", "Birth date"},
};

// Null and blanks-only text both give an empty string, so a customer name made of spaces is
// refused like a missing one.
std::string trimmed(const db::Value& v) { return v.isNull() ? std::string() : TrimBlanks(v.toText()); }

// Reduces a date column to its plain day number, with 0 standing for no date. A value may arrive
// as an IntDate or as an ordinary integer, and both give the same number.
std::int32_t dateOf(const db::Value& v) {
  if (v.isNull()) return 0;
  if (v.type() == db::FieldType::IntDate) return v.asIntDate().number;
  return static_cast<std::int32_t>(v.asInt());
}

}  // namespace hotelcust
}  // namespace

const ScreenDef THotelCustEdit::Def{
    .formClass = "THotelCustEdit",
    .key = "Hotel_Cust_Edit",
    .english = "Customers list",
    .arabic = "سجلات النزلاء",
    .proc = "HotelCustList",
    .right = OpenRight::OpenSilent,
    .instances = Instances::PerCall,
    .catalogues = hotelcust::kCatalogues,
};

// The number and code slots both name Cust_id, and the two name slots both name Cust_name, so one
// column serves each pair. The rest of the constructor sets the field types and builds the screen,
// with the controls bound to db_.
THotelCustEdit::THotelCustEdit(TUniMainModule& module)
    : TPartyForm(module, Def,
                 PartyTableDef{.system = SisterSystem::Hotel,
                               .table = "Customers",
                               .number = "Cust_id",
                               .code = "Cust_id",
                               .nameA = "Cust_name",
                               .nameE = "Cust_name",
                               .account = "Acc_Cust_ID",
                               .accountButton = "BtnAccCust"},
                 OwnLayout::Yes, "db1", "Hotel_id") {
  setCaption(text(" بيانات عميل", " Customer details"));
  setSize(1080, 700);
  // Money and date columns get their types before any row is shown. The date columns then carry
  // db::IntDate values, the type that SetDate and dbFieldChange write.
  db::FieldTypes types{{"Debits", db::FieldType::Money}, {"Credits", db::FieldType::Money}};
  for (const hotelcust::DatePair& d : hotelcust::kDates) {
    types[d.gregorian] = db::FieldType::IntDate;
    types[d.hijri] = db::FieldType::IntDate;
  }
  db_.setFieldTypes(types);

  web::Panel* title = addToolbar(*this, "pnlTitle");
  title->add<web::Label>("lblTitle", text(" بيانات عميل", " Customer details"));
  buildConnectPanel();

  // The grid at the start side (mirrored in Arabic), the page beside it.
  web::Panel* work = addWorkArea(*this, "pnlWork");
  web::Grid* grid = work->add<web::Grid>("G", &db_);
  grid->setReadOnly(true);
  grid->setAlign(web::Align::Start);
  grid->setWidth(280);
  grid->addColumn("Cust_id", "#", "#", 60);
  grid->addColumn("Cust_name", "الاسم", "Name", 200);

  auto* pages = work->add<web::PageControl>("MainPage");
  pages->setAlign(web::Align::Client);
  web::TabSheet* page = pages->addPage("tsCustomer", text("بيانات العميل", "Customer data"));
  web::FieldGrid* fields = addFieldGrid(*page, "grdFields", 2);
  auto edit = [&](const char* field, std::string caption) {
    return addField<web::DBEdit>(*fields, std::string("lbl") + field, std::move(caption), field, &db_, field);
  };
  // Kept in a member because dbAfterScroll switches this edit between read-only and editable for
  // each row.
  number_ = edit("Cust_id", text("رقم السجل", "Record no."));
  edit("Cust_name", text("اسم العميل :", "Cust. name :"));
  // Each list column shows a pick button and a caption instead of an edit, so its number changes
  // through the picker and SetListItem, not by typing.
  for (int i = 0; i < 5; ++i) {
    const hotelcust::ListColumn& l = hotelcust::kLists[i];
    fields->add<web::Label>(std::string("lbl") + l.field, text(l.arabic, l.english));
    web::Panel* row = fields->add<web::Panel>(std::string("pnl") + l.field);
    row->setFlow(web::Flow::Row);
    // The index is captured by value, since the handler runs long after this loop has ended.
    row->add<web::Button>(l.button, "...")->clicked().connect([this, i] { btnPickListClick(i); });
    captions_[static_cast<std::size_t>(i)] = row->add<web::Label>(std::string("cap") + l.field, "");
  }
  edit("ID_number", text("رقم الهوية :", "ID number :"));
  edit("ID_office", text("جهة الإصدار :", "Office :"));
  // Each Gregorian date beside its Hijri twin on one line.
  fields->add<web::Label>("lblGap1", "");
  // Nine label and field pairs come before the dates. This blank pair makes ten, so with two pairs
  // to a line every Gregorian date starts a new line and its Hijri twin falls beside it.
  fields->add<web::Label>("lblGap2", "");
  for (int i = 0; i < 3; ++i) {
    const hotelcust::DatePair& d = hotelcust::kDates[i];
    for (bool hijri : {false, true}) {
      const char* field = hijri ? d.hijri : d.gregorian;
      fields->add<web::Label>(std::string("lbl") + field,
                              text(std::string(d.arabic) + (hijri ? " هـ" : " م"),
                                   std::string(d.english) + (hijri ? " H" : " G")));
      web::Panel* row = fields->add<web::Panel>(std::string("pnl") + field);
      row->setFlow(web::Flow::Row);
      row->add<web::DBEdit>(field, &db_, field)->setWidth(110);
      web::Button* pick = row->add<web::Button>(std::string("btn") + field, "...");
      // The hint joins a calendar mark and the Gregorian column, also on the Hijri button: the two
      // buttons of the birth date carry "0|Birth_Date" and "1|Birth_Date".
      pick->setHint(std::string(hijri ? "1|" : "0|") + d.gregorian);
      pick->clicked().connect([this, i, hijri] { btnDateClick(i, hijri); });
    }
  }
  edit("SP_name", text("اسم الكفيل :", "Sponsor name :"));
  edit("SP_address", text("عنوان الكفيل :", "Sponsor address :"));
  edit("SP_Phone", text("تليفون الكفيل :", "Sponsor Phone :"));
  edit("Phone_1", text("أرقام التليفونات :", "Phone numbers :"));
  edit("Phone_2", text("أرقام التليفونات :", "Phone numbers :"));
  edit("Phone_3", text("أرقام التليفونات :", "Phone numbers :"));
  edit("Address", text("عنوان العميل :", "Cust. address :"));
  edit("Cust_Email", text("البريد الالكتروني :", "Cust. Email :"));
  edit("Comp_name", text("الشركة :", "Company  :"));
  edit("Comp_Address", text("عنوان الشركة :", "Company adress :"));
  edit("Comp_Phone_1", text("تليفون الشركة :", "Company Phone  :"));
  // The empty label takes the caption cell, so the check box stands in the field column.
  fields->add<web::Label>("lblIS_Company", "");
  fields->add<web::DBCheckBox>("IS_Company", text("رئيس المجموعة", "Group Leader"), &db_, "IS_Company");
  fields->add<web::Label>("lblIs_blocked", "");
  fields->add<web::DBCheckBox>("Is_blocked", text("موقوف", "Inactive"), &db_, "Is_blocked");
  fields->add<web::Label>("lblAcc_Cust_ID", text("حساب العميل :", "Cust. account :"));
  web::Panel* accountRow = fields->add<web::Panel>("pnlAccount");
  accountRow->setFlow(web::Flow::Row);
  // Typed or picked; the save takes only a posting account of the link.
  accountRow->add<web::DBEdit>("Acc_Cust_ID", &db_, "Acc_Cust_ID")->setWidth(130);
  accountRow->add<web::Button>("BtnAccCust", "...")->clicked().connect([this] { BtnAccClick(); });
  fields->add<web::Label>("lblRemarks", text("ملاحظات :", "Remarks :"));
  fields->add<web::DBMemo>("Remarks", &db_, "Remarks");
  pages->setActivePage(page);

  web::Panel* tools = addButtonBar("pnlTools");
  web::Button* close = tools->add<web::Button>("btnClose", text("إغلاق", "Close"));
  close->setSpeed(true);
  close->setCancel(true);
  close->clicked().connect([this] { btnCloseClick(); });
  addNavButton(*tools, "btnSave_db1");
  addNavButton(*tools, "btnCancel_db1");
}

// Gives a new guest its starting values. Cust_id 0 is only a placeholder until dbBeforeWrite puts
// the hotel's next number in its place, and Hotel_id ties the row to the hotel of this entry.
void THotelCustEdit::dbNewRecord() {
  db_.setField("Hotel_id", HotelId());
  db_.setField("Cust_id", 0);
  db_.setField("Debits", db::Money::fromUnits(0));
  db_.setField("Credits", db::Money::fromUnits(0));
  db_.setField("User_id", module().UserInfo.User_id);
  db_.setField("Is_blocked", false);
  db_.setField("ID_type", 0);
}

// Bills are counted for this hotel only, but vouchers for the whole database, so a voucher of
// another hotel also blocks renumbering. A count that comes back null answers no. A database error
// is not caught here: dbAfterScroll turns it into "no", while in the save it leaves dbBeforeWrite.
bool THotelCustEdit::renumberAllowed() {
  if (!Connection()) return false;
  db::Connection& c = Connection()->Database();
  const db::Value bills = c.query("SELECT COUNT(*) FROM Bills_a WHERE Hotel_ID = :H", {{"H", HotelId()}}).scalar();
  if (bills.isNull() || bills.asInt() != 0) return false;
  const db::Value vouchers = c.query("SELECT COUNT(*) FROM Vouchers").scalar();
  return !vouchers.isNull() && vouchers.asInt() == 0;
}

// Decides anew for each row shown whether its number may be edited, then refreshes the captions.
// This answer only steers the edit control; dbBeforeWrite asks again before a changed number is
// stored.
void THotelCustEdit::dbAfterScroll() {
  bool editable = false;
  try {
    // The tests run left to right, so the two counts are not queried when there is no row to
    // renumber.
    editable = db_.isActive() && !db_.isEmpty() && renumberAllowed();
  } catch (const db::Error&) {
    editable = false;  // a failed count keeps the number as it is
  }
  numberEditable_ = editable;
  number_->setReadOnly(!numberEditable_);
  showCaptions();
}

// Reads the five names from the hotel's Lists table, one query for each column that holds an item.
// A Gender of 2, for example, looks up List_Id 8 and Item_Id 2 of this hotel and takes Name_a or
// Name_e by the screen's language.
void THotelCustEdit::showCaptions() {
  // A first guest being entered counts as a row although the data set may still be empty, so its
  // picked items are captioned too.
  const bool rows = db_.isActive() && (!db_.isEmpty() || db_.state() == db::DataSetState::Insert);
  for (std::size_t i = 0; i < captions_.size(); ++i) {
    const hotelcust::ListColumn& l = hotelcust::kLists[i];
    std::string caption;
    const std::int64_t item = rows ? FieldAsInt(db_, l.field) : 0;
    // Items below 1 mean nothing is chosen. They cost no query, and the empty caption wipes the
    // name left by the previous row.
    if (item >= 1) {
      try {
        const db::Value name =
            Connection()
                ->Database()
                .query(std::string("SELECT ") + (isArabic() ? "Name_a" : "Name_e") +
                           " FROM Lists WHERE Hotel_ID = :H AND List_Id = :L AND Item_Id = :I",
                       {{"H", HotelId()}, {"L", l.list}, {"I", item}})
                .scalar();
        caption = name.toText();
      } catch (const db::Error&) {
        caption.clear();  // a caption that cannot be read shows empty
      }
    }
    // Set on every pass, also for an empty result, so no caption can survive from another row.
    captions_[i]->setCaption(caption);
  }
}

// Opens the picker on this column's list for the entry's hotel. Only an OK reaches SetListItem;
// any other way out leaves the row alone.
void THotelCustEdit::btnPickListClick(int index) {
  if (!Connection() || !db_.isActive()) return;
  const hotelcust::ListColumn& l = hotelcust::kLists[static_cast<std::size_t>(index)];
  SelectHotelListItem(
      [this, index](TListsSearch& list, int result) {
        if (result == web::mrOk) SetListItem(index, list.SelectedItem, list.SelectedName);
      },
      l.list, [this]() -> db::Connection& { return Connection()->Database(); }, HotelId());
}

// Puts a picked item into the current row without saving it. The name comes from the picker, so
// the caption needs no query of its own.
void THotelCustEdit::SetListItem(int index, std::int32_t item, const std::string& name) {
  // Item 0 stands for no selection and must not overwrite the stored choice.
  if (item == 0 || !db_.isActive()) return;
  // A browsed row has to enter edit state before a field is set. A row already being edited or
  // inserted keeps its state and its other changes.
  if (db_.state() == db::DataSetState::Browse) db_.edit();
  db_.setField(hotelcust::kLists[static_cast<std::size_t>(index)].field, item);
  captions_[static_cast<std::size_t>(index)]->setCaption(name);
  updateNavButtons();
}

// Opens the calendar on the clicked column's date. The result handler passes on only the pair's
// index, because SetDate tells the calendar from the date itself; a day of either kind therefore
// reaches its own column.
void THotelCustEdit::btnDateClick(int index, bool hijri) {
  // An empty data set is refused unless a new guest is being entered, as there would be no row to
  // take the date.
  if (!db_.isActive() || (db_.isEmpty() && db_.state() != db::DataSetState::Insert)) return;
  const hotelcust::DatePair& d = hotelcust::kDates[static_cast<std::size_t>(index)];
  const std::int32_t shown = hotelcust::dateOf(db_.field(hijri ? d.hijri : d.gregorian));
  OpenDialog<TTUniFormCalendar>(
      [&](TTUniFormCalendar& calendar) {
        calendar.CalHijri = hijri;
        // The stored date is offered only if it is valid and belongs to the calendar being opened.
        // A Hijri date sitting in a Gregorian column, for instance, gives 0, so the calendar
        // starts without a date.
        calendar.CalDate = IsValidDateNum(shown) && IsHijriDateNum(shown) == hijri ? shown : 0;
      },
      [this, index](TTUniFormCalendar& calendar, int result) {
        if (result == web::mrOk && calendar.CalDate != 0) SetDate(index, calendar.CalDate);
      });
}

// Writes one column of the pair and leaves the other to dbFieldChange. An invalid number is
// ignored before the row enters edit state, so it changes nothing.
void THotelCustEdit::SetDate(int index, std::int32_t date) {
  if (!db_.isActive() || !IsValidDateNum(date)) return;
  if (db_.state() == db::DataSetState::Browse) db_.edit();
  const hotelcust::DatePair& d = hotelcust::kDates[static_cast<std::size_t>(index)];
  // Setting one calendar's column sets its twin (dbFieldChange).
  db_.setField(IsHijriDateNum(date) ? d.hijri : d.gregorian, db::IntDate{date});
  updateNavButtons();
}

// Keeps each date pair on the same day, whether the change was typed or came from SetDate. Fields
// outside the three pairs run through the loop without effect.
void THotelCustEdit::dbFieldChange(std::string_view field) {
  // The setField calls below raise this same event. Without the flag, writing the twin would
  // convert back and write the first column again.
  if (inTwin_) return;
  for (const hotelcust::DatePair& d : hotelcust::kDates) {
    const bool isG = db::equalsIgnoreCase(field, d.gregorian), isH = db::equalsIgnoreCase(field, d.hijri);
    if (!isG && !isH) continue;
    const std::int32_t date = hotelcust::dateOf(db_.field(field));
    // A date typed in the wrong calendar for its column is kept as typed and
    // its twin follows the day it names.
    std::int32_t twin = 0;
    // A cleared date gives a twin of 0, which clears the other column too. A number that is no
    // valid date is not converted either, and its twin is also set to 0.
    if (date != 0 && IsValidDateNum(date)) twin = ConvertDateNum(date);
    inTwin_ = true;
    try {
      // A cleared date is no date (0), as the hotel system keeps it.
      if (db_.field(field).isNull()) db_.setField(field, db::IntDate{0});
      // True when the date's calendar is not the column's own. A Hijri date typed into Birth_Date
      // is Hijri and isG holds, so the two sides match; a Gregorian date typed into Birth_DateH
      // matches as false on both sides.
      if (date != 0 && IsValidDateNum(date) && IsHijriDateNum(date) == isG) {
        // Typed in the other calendar: the column takes its own calendar's day.
        db_.setField(field, db::IntDate{twin});
        db_.setField(isG ? d.hijri : d.gregorian, db::IntDate{date});
      } else {
        db_.setField(isG ? d.hijri : d.gregorian, db::IntDate{twin});
      }
    } catch (...) {
      // The flag must fall on an error as well; if it stayed set, later date changes would no
      // longer update their twins.
      inTwin_ = false;
      throw;
    }
    inTwin_ = false;
    // A column belongs to one pair only, so the search ends at the first match.
    return;
  }
}

// Checks that need no lock come here, before the write: the name, the sign of the number and the
// account.
void THotelCustEdit::dbBeforePost() {
  numbered_ = codeFromNumber_ = false;
  if (hotelcust::trimmed(db_.field("Cust_name")).empty())
    ShowMsgAndAbort(text("اسم العميل غير صحيح", "Incorrect customer name"), this);
  if (FieldAsInt(db_, "Cust_id") < 0) ShowMsgAndAbort(Fx_.GetItem(1), this);
  // Set on edits too, not just in dbNewRecord, so the row carries the user of the latest save.
  db_.setField("User_id", module().UserInfo.User_id);
  checkAccount();
}

// Settles the guest's number under the hotel's lock, so that the number found free or next is
// still so when the row is written. A new guest gets the next number; an edited one goes through
// the checks only if its number differs from the stored one.
void THotelCustEdit::dbBeforeWrite() {
  lockTable();
  const bool isNew = db_.state() == db::DataSetState::Insert;
  if (isNew) {
    // The next number of this hotel, taken under the lock.
    db_.setField("Cust_id", nextNumber());
    // Returning here skips the renumbering steps: a new guest has no old number and so no
    // reservations to move.
    numbered_ = true;
    return;
  }
  const db::Value number = db_.field("Cust_id");
  const db::Value stored = db_.oldValue("Cust_id");
  // The common case of an edit that leaves the number alone ends here, without the counts and
  // without touching Reservations.
  if (number == stored) return;
  // Changing guest 12 to 15 stops here if this hotel already has a 15. Otherwise the update below
  // moves the reservations of 12 to 15, which must not happen while 15 belongs to another guest,
  // since the two sets could not be told apart afterwards.
  if (countWhere("Customers", "Cust_id", number, {}, true) > 0) ShowMsgAndAbort(Fx_.GetItem(1), this);
  // Checked again here: a bill or a voucher may have come since the row was shown.
  if (!renumberAllowed())
    ShowMsgAndAbort(text("لا يمكن تغيير رقم العميل بعد تسجيل فواتير أو سندات.",
                         "The customer number can't be changed once bills or vouchers exist."),
                    this);
  // The guest's reservations move with it, in the transaction of its row.
  Connection()->Database().exec(
      "UPDATE Reservations SET cust_id = :N WHERE Hotel_ID = :H AND cust_id = :O",
      {{"N", number}, {"H", HotelId()}, {"O", stored}});
}

// Closing saves pending changes first instead of dropping them. In browse state there is nothing
// to post and the form closes directly.
void THotelCustEdit::btnCloseClick() {
  if (db_.isActive() && (db_.state() == db::DataSetState::Edit || db_.state() == db::DataSetState::Insert)) {
    try {
      db_.post();
    } catch (const db::Error& e) {
      // A database error is shown and aborts the click before close() is reached, so the form
      // stays open with the entered values.
      ShowMsgAndAbort(e.what(), this);
    }
  }
  // The result is mrCancel even after a successful save, so a caller cannot tell from it whether
  // anything was stored.
  close(web::mrCancel);
}

// A close asked for by another route takes the same path as the button, so pending edits are
// posted there as well.
void THotelCustEdit::closeRequested() { btnCloseClick(); }
