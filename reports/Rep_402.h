// Rep_402, procedure "Rep402": the general journal, the journals of a range
// (JournalRangeForm) with their lines and documents, on template Rep402. The
// journal list's print opens it.
//
//   "Ok": 100 firm, 101 year, 102 period, 103 journals, 104 dates -->
//         db1 (the journals), db2 (their lines), db3 (their documents) -->
//         Rep402, mirrored for English --> PDF shown
//
// Invariants:
//  1. db2 and db3 hold the lines and documents of every journal of db1 (the
//     same range condition), each row carrying its journal's key, so the
//     template prints each journal with its own lines.
//  2. The title (tag 200) is Arabic in both languages.
#pragma once

#include <optional>
#include <string>

#include "reports/JournalRangeForm.h"

class TRep402 : public JournalRangeForm {
public:
  static const ScreenDef Def;
  explicit TRep402(TUniMainModule& module);

protected:
  void OpenData() override;
  void SetVariables() override;
  std::optional<std::string> TagText(int tag) override;

private:
  std::string title_;
};
