// Screen key Acc_Pharmacy_Post, procedure "PostPharmacyAccountTransActions": posts the pharmacy system's
// documents into journals (the shared posting form, SisterPostScreen.h).
#pragma once

#include "integration/SisterPostScreen.h"

class TAccPharmacyPost : public TSisterPostScreen {
public:
  static const ScreenDef Def;
  explicit TAccPharmacyPost(TUniMainModule& module);
};
