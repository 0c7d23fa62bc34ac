// The about box TAppAbout: product name and program version, modal over the
// main form. The "Ok" button and a plain Escape close it. It needs no right:
// a session may see it before anyone logs in.
#pragma once

#include <string_view>

#include "core/session/Screen.h"

// The program version the about box shows (the schema version text).
inline constexpr std::string_view AppVersionText = "5.0.5";

class TAppAbout : public ScreenForm {
public:
  static const ScreenDef Def;
  explicit TAppAbout(TUniMainModule& module);

private:
  web::Button* btnOk_ = nullptr;
};

// Creates the session's about box and shows it modally.
TAppAbout& ShowAppAbout(web::Session& session);
