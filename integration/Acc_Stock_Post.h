// Screen key Acc_Stock_Post, procedure "PostStockAccountTransActions": posts the stock system's
// documents into journals (the shared posting form, SisterPostScreen.h).
#pragma once

#include "integration/SisterPostScreen.h"

class TAccStockPost : public TSisterPostScreen {
public:
  static const ScreenDef Def;
  explicit TAccStockPost(TUniMainModule& module);
};
