// Rep_411, procedure "Rep411": the headers of the journals of a range
// (JournalRangeForm) not finalized yet (Posted = 0), in date order, on
// template Rep411.
//
//   "Ok": 100 firm, 101 year, 102 period, 103 journals, 104 dates --> db -->
//         Rep411, mirrored for English --> PDF shown
#pragma once

#include "reports/JournalRangeForm.h"

class TRep411 : public JournalRangeForm {
public:
  static const ScreenDef Def;
  explicit TRep411(TUniMainModule& module);

protected:
  void OpenData() override;
};
