// Screen key Hotel_Cust_Edit, procedure "HotelCustList": the guests of one
// hotel of a linked hotel database (a database may keep several hotels),
// with identity papers, sponsor, company and contact data, each linked to
// an account; the party frame (PartyForm.h) on table Customers, data set
// db1, a grid of the guests beside the page "Customer data".
//
//   empty --Connect Db--> the guests of the entry's hotel
//   guests --edit / pick / calendar--> editing --Save--> guests
//     Save: name, then inside one transaction of the hotel database: the
//     hotel's lock, the number's uniqueness within the hotel and, for a
//     changed number, the renumber condition again and the move of the
//     guest's reservations
//   editing --Close--> Save, then closed (a refusal keeps the form open)
//
// Invariants (beyond the frame's):
//  1. Numbers are per hotel; the form writes only its own entry's hotel.
//  2. A number changes only while the hotel has no bill and the database
//     no voucher, checked when the row is shown and again in the save; the
//     reservations move with it in the same transaction, so none is left
//     on a number no guest holds.
//  3. The five list captions and the list picker read the hotel's own
//     Lists rows, so a picked name and a later caption agree.
//  4. Each Gregorian date and its Hijri twin stay the same day.
#pragma once

#include <array>

#include "integration/PartyForm.h"

namespace web {
class Label;
class DBEdit;
}  // namespace web

class THotelCustEdit : public TPartyForm {
public:
  static const ScreenDef Def;
  explicit THotelCustEdit(TUniMainModule& module);

  // A list pick button: the picker of the hotel's items of its list.
  void btnPickListClick(int index);
  // Stores a picked list item as the pick button's OK does.
  void SetListItem(int index, std::int32_t item, const std::string& name);
  // A date button: the calendar of its kind (Gregorian or Hijri).
  void btnDateClick(int index, bool hijri);
  // Stores a date of either calendar and its twin, as the calendar's OK does.
  void SetDate(int index, std::int32_t date);
  void btnCloseClick();
  // Whether the guest's number may be changed now (invariant 2).
  bool NumberEditable() const { return numberEditable_; }

protected:
  void dbBeforePost() override;
  void dbBeforeWrite() override;
  void dbNewRecord() override;
  void dbAfterScroll() override;
  void dbFieldChange(std::string_view field) override;
  void closeRequested() override;

private:
  // The hotel has no bill and the database no voucher; a failed count
  // answers no.
  bool renumberAllowed();
  void showCaptions();

  std::array<web::Label*, 5> captions_{};
  web::DBEdit* number_ = nullptr;
  bool numberEditable_ = false;
  bool inTwin_ = false;
};
