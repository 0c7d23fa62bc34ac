// Screen key Acc_Post, procedure "PostHotelAccountTransActions": posts the hotel system's
// documents into journals (the shared posting form, SisterPostScreen.h).
#pragma once

#include "integration/SisterPostScreen.h"

class TAccHotelPost : public TSisterPostScreen {
public:
  static const ScreenDef Def;
  explicit TAccHotelPost(TUniMainModule& module);
};
