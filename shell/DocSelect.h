// The document-type picker TDocSelect (no screen key, no procedure): a grid
// of every document type (Table_04); OK returns the chosen one's number.
//
//   SelectDocument([](TDocSelect& docs, int result) {
//     if (result == web::mrOk) use(docs.SelectedDoc);
//   });
//
// Invariants:
//  1. OK on an empty list is refused with message 101.
//  2. Without a logged-in user the picker closes at once (Cancel).
#pragma once

#include <string>

#include "core/session/Screen.h"
#include "shell/DialogKit.h"

class TDocSelect : public ScreenForm {
public:
  static const ScreenDef Def;

  explicit TDocSelect(TUniMainModule& module);

  void FxOpen() override;
  void btn_OkClick();

  std::string SelectedDoc;

private:
  Tx60MsgHolder& Msg_;
  Tx60ADODataSet& db_;
};

using DocumentDone = DialogDone<TDocSelect>;

void SelectDocument(DocumentDone done);
