// The customer forms of the stock and pharmacy systems (Stock_Cust_Edit,
// Pharmacy_Cust_Edit): the party frame (PartyForm.h) on table Customers,
// with the customer's city or zone from table Areas, credit limit and
// payment period.
//
// Invariants beyond the frame's:
//  1. The cash customer 0 is neither edited (so not linked either) nor
//     deleted.
//  2. A new customer's number is the next one and its code that number; the
//     user who saves is written into every save.
//  3. An area number above 0 names a row of Areas, counted inside the save's
//     transaction; a credit limit or payment period below 0 is saved as 0.
//  4. A customer named by an offer, an invoice or a voucher is not deleted;
//     its ledger rows go in the transaction that deletes it.
#pragma once

#include "integration/PartyForm.h"

class TPartyCustEdit : public TPartyForm {
public:
  // `accountTyped`: the stock form lets the account be typed as well.
  TPartyCustEdit(TUniMainModule& module, const ScreenDef& def, SisterSystem system, bool accountTyped);

  // The area button: the Areas rows of the form's database in the list
  // picker; OK puts the chosen one into the row (which goes into edit).
  void btnPickAreaClick();
  void SetArea(std::int32_t area);
  Tx60ADODataSet& Areas() { return Q_; }

protected:
  void openLookups() override;

private:
  Tx60ADODataSet& Q_;
};
