// Screen key Doc_List, procedure "DocList": the document types (table
// Table_04), the kind of source document a journal line names, edited in
// place in a grid. The journal editor opens it modally (ShowDocList).
//
//   browsing --Add--> inserting --Save--> browsing
//      |  ^               |  Cancel ^
//      |  +---------------+---------+
//      +--typing in a cell / Edit--> editing --Save/Cancel--> browsing
//
// Invariants:
//  1. A document type has a number above 0 and a non-blank name.
//  2. A document type that journal lines name is neither edited nor deleted
//     (the dataset's related-data guard over Journals_2).
//  3. Rights: Open to see the screen, Add, Edit and Delete for the dataset's
//     actions; checked on the server by the open routine and the guards.
#pragma once

#include "core/session/Screen.h"
#include "platform/web/Grid.h"

class TDocList : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TDocList(TUniMainModule& module);

  void FxOpen() override;
  void dbNewRecord();
  void dbBeforePost();

private:
  Tx60MsgHolder& Msg_;
  Tx60MsgHolder& Fx_;
  Tx60ADODataSet& db_;
};

// The list shown modally for the journal editor; `done` runs when it closes
// (with a null form when the user may not open it).
void ShowDocList(std::function<void(TDocList*, int)> done);
