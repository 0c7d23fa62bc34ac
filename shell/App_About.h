// The about box TAppAbout: product name and program version, modal over the
// main form. The "Ok" button and a plain Escape close it.
#pragma once

#include <string_view>

#include "platform/web/Controls.h"
#include "platform/web/Form.h"

// The program version the about box shows (the schema version text).
inline constexpr std::string_view AppVersionText = "5.0.5";

class TAppAbout : public web::Form {
public:
  explicit TAppAbout(bool isArabic);

private:
  web::Button* btnOk_ = nullptr;
};

// Creates the session's about box and shows it modally.
TAppAbout& ShowAppAbout(web::Session& session);
