// The component library's edit and label controls: the bilingual label
// (Tx11CustomLabel) and its data-aware form (Tx11dbText), the typed edits
// (Tx11Edit, Tx60Edit), the data-aware edit (Tx11dbEdit) and the edit with a
// button (Tx60ComboEdit), built on the web layer's controls.
//
// Invariants:
//  1. Colours are the library's colour numbers (0x00BBGGRR); the browser gets
//     them as CSS colours.
//  2. In place of switching the keyboard layout, numeric edits (Tx11Edit with
//     DeInteger or DeFloat, Tx11dbEdit on a numeric field) are left to right
//     with a numeric keyboard, and Arabic-Indic digits and the Arabic decimal
//     separator typed into them are read as ASCII (web::NumberEdit).
//  3. A label and a dbText follow their form's reading order: when the form
//     is right to left they switch to it (captions, fonts and fields of
//     their Arabic side), else to left to right, before each reply.
//  4. The typed readings (AsInteger, AsFloat, AsDate, ...) never throw: text
//     that is not such a value reads as 0; a value that cannot be written
//     leaves "#Error#" in the edit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "components/Utils.h"
#include "platform/db/DateTime.h"
#include "platform/web/DataControls.h"

class Tx60DataStore;

enum TxTextStyle { TxNormal, Tx3D, TxShadow };
enum TxDataEntry { DeAnything, DeInteger, DeFloat };
enum TxPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TxTextLayout { tlTop, tlCenter, tlBottom };

// The character set of Arabic fonts.
inline constexpr int ARABIC_CHARSET = 178;

struct TxFont {
  std::string Name = "Tahoma";
  int Size = 8;  // points
  int Charset = ARABIC_CHARSET;
  std::int32_t Color = 0x800000;
  bool Bold = false;
  bool Italic = false;
  friend bool operator==(const TxFont&, const TxFont&) = default;
};

// A library colour number (0x00BBGGRR) as "#rrggbb".
std::string ColorToCss(std::int32_t color);

// ---- labels ------------------------------------------------------------------

class Tx11CustomLabel : public web::Label {
public:
  explicit Tx11CustomLabel(std::string name);
  const char* typeName() const override { return "xlabel"; }

  void Set_Caption_a(std::string caption);
  const std::string& _Caption_a() const { return captionA_; }
  void Set_Caption_e(std::string caption);
  const std::string& _Caption_e() const { return captionE_; }
  void Set_Font_a(TxFont font);
  const TxFont& _Font_a() const { return fontA_; }
  void Set_Font_e(TxFont font);
  const TxFont& _Font_e() const { return fontE_; }
  // The font the label draws with.
  void SetFont(TxFont font);
  const TxFont& Font() const { return font_; }

  // After loading: the font becomes _Font_a when LibraryBiDiMode is right to
  // left, else _Font_e.
  void Loaded();
  // Switches the reading order (and the caption and font of that side).
  virtual void SetBiDiMode(BiDiMode mode);
  BiDiMode GetBiDiMode() const { return bidi_; }

  void Set_TextStyle(TxTextStyle style);
  TxTextStyle _TextStyle() const { return textStyle_; }
  void Set_TextShade(std::int32_t color);
  std::int32_t _TextShade() const { return textShade_; }
  void Set_TextShadowPos(std::int32_t pixels);
  std::int32_t _TextShadowPos() const { return shadowPos_; }
  void Set_Rectangle(bool on);
  bool _Rectangle() const { return rectangle_; }
  void Set_RectColor(std::int32_t color);
  std::int32_t _RectColor() const { return rectColor_; }
  void Set_RectStyle(TxPenStyle style);
  TxPenStyle _RectStyle() const { return rectStyle_; }

  void SetColor(std::int32_t color);  // background
  std::int32_t Color() const { return color_; }
  void SetTransparent(bool transparent);
  bool Transparent() const { return transparent_; }
  void SetLayout(TxTextLayout layout);
  TxTextLayout Layout() const { return layout_; }
  void SetAutoSize(bool on);
  bool AutoSize() const { return autoSize_; }
  void SetShowAccelChar(bool on);
  bool ShowAccelChar() const { return showAccel_; }

protected:
  enum : unsigned { kPropLook = kLabelNextProp, kCustomLabelNextProp };
  void writeProps(web::PropWriter& out, Props mask) const override;
  void syncBeforeRender() override;

private:
  std::string captionA_, captionE_;
  TxFont fontA_, fontE_, font_;
  BiDiMode bidi_ = BiDiMode::LeftToRight;
  TxTextStyle textStyle_ = TxNormal;
  std::int32_t textShade_ = 8421504;
  std::int32_t shadowPos_ = 1;
  bool rectangle_ = false;
  std::int32_t rectColor_ = 0;
  TxPenStyle rectStyle_ = psSolid;
  std::int32_t color_ = 13168890;
  bool transparent_ = false;
  TxTextLayout layout_ = tlCenter;
  bool autoSize_ = false;
  bool showAccel_ = true;
};

class Tx11dbText : public Tx11CustomLabel {
public:
  explicit Tx11dbText(std::string name);

  void SetDataSource(db::DataSet* dataSet);
  db::DataSet* DataSource() const { return dataSet_; }
  void Set_DataField_a(std::string field);
  const std::string& _DataField_a() const { return fieldA_; }
  void Set_DataField_e(std::string field);
  const std::string& _DataField_e() const { return fieldE_; }
  // The field shown now.
  const std::string& DataField() const { return field_; }
  void SetBiDiMode(BiDiMode mode) override;

protected:
  void syncBeforeRender() override;

private:
  db::DataSet* dataSet_ = nullptr;
  std::string fieldA_, fieldE_, field_;
};

// ---- edits -------------------------------------------------------------------

class Tx11Edit : public web::NumberEdit {
public:
  explicit Tx11Edit(std::string name);

  void SetReadonly(bool readOnly) { setReadOnly(readOnly); }
  bool Readonly() const { return isReadOnly(); }
  // 1..6: 101, 205, 309, 413, 517, 621 pixels; any other value leaves the width free.
  void Set_FixedSize(std::int32_t size);
  std::int32_t _FixedSize() const { return fixedSize_; }
  // Asks for a width; a fixed size keeps its own.
  void SetWidth(int width);
  void Set_ColorEnabled(std::int32_t color);
  std::int32_t _ColorEnabled() const { return colorEnabled_; }
  void Set_ColorDisabled(std::int32_t color);
  std::int32_t _ColorDisabled() const { return colorDisabled_; }
  void Set_DataEntry(TxDataEntry entry);
  TxDataEntry _DataEntry() const { return dataEntry_; }

  std::int64_t AsInteger() const;
  void SetAsInteger(std::int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  // Dates as a day count since 1899-12-30 with the time as its fraction.
  double AsDate() const;
  void SetAsDate(double value);
  double AsDateTime() const;
  void SetAsDateTime(double value);
  bool IsEmpty() const;

protected:
  enum : unsigned { kPropLook = kNumberEditNextProp, kTx11EditNextProp };
  void writeProps(web::PropWriter& out, Props mask) const override;
  std::string liveEvents() const override;
  void fireChanged() override;

private:
  std::int32_t fixedSize_ = 1;
  std::int32_t colorEnabled_ = 16777215;
  std::int32_t colorDisabled_ = 15790320;
  TxDataEntry dataEntry_ = DeAnything;
};

class Tx11dbEdit : public web::DBEdit {
public:
  explicit Tx11dbEdit(std::string name, db::DataSet* dataSet = nullptr, std::string field = {});

  void SetReadonly(bool readOnly) { setReadOnly(readOnly); }
  bool Readonly() const { return isReadOnly(); }
  void Set_FixedSize(std::int32_t size);
  std::int32_t _FixedSize() const { return fixedSize_; }
  void SetWidth(int width);
  void Set_ColorEnabled(std::int32_t color);
  std::int32_t _ColorEnabled() const { return colorEnabled_; }
  void Set_ColorDisabled(std::int32_t color);
  std::int32_t _ColorDisabled() const { return colorDisabled_; }

protected:
  enum : unsigned { kPropLook = kNumberEditNextProp, kTx11dbEditNextProp };
  void writeProps(web::PropWriter& out, Props mask) const override;

private:
  std::int32_t fixedSize_ = 1;
  std::int32_t colorEnabled_ = 16777215;
  std::int32_t colorDisabled_ = 15790320;
};

class Tx60Edit : public web::NumberEdit {
public:
  explicit Tx60Edit(std::string name);

  std::string About() const { return "v7.2013-10-25"; }

  std::int64_t AsInteger() const;
  void SetAsInteger(std::int64_t value);
  double AsFloat() const;
  void SetAsFloat(double value);
  double AsDate() const;
  void SetAsDate(double value);
  double AsDateTime() const;
  void SetAsDateTime(double value);
  // The hexadecimal text of AsInteger; writing takes hexadecimal text.
  std::string AsHex() const;
  void SetAsHex(std::string_view hex);
  bool IsEmpty() const;

  // The data store that keeps this edit's text between runs; setting one
  // registers the edit's "Text" in it. The store (a component of the same
  // form) must outlive the edit or be unset first; nullptr unsets.
  void Set_DataStore(Tx60DataStore* store);
  Tx60DataStore* _DataStore() const { return dataStore_; }

protected:
  enum : unsigned { kPropLook = kNumberEditNextProp, kTx60EditNextProp };
  void writeProps(web::PropWriter& out, Props mask) const override;

private:
  Tx60DataStore* dataStore_ = nullptr;
};

class Tx60ComboEdit : public Tx60Edit {
public:
  explicit Tx60ComboEdit(std::string name);
  const char* typeName() const override { return "comboedit"; }

  // A click on the button "..." or the hot key.
  web::Signal<>& _OnButtonClick() { return buttonClick_; }
  // A key such as "F3" or "Ctrl+F3"; empty: none. It works on the whole
  // form (the key is swallowed), even while the combo edit is hidden.
  void Set_HotKey(std::string key);
  const std::string& _HotKey() const { return hotKey_; }
  // Clicks the button as the user would.
  void ButtonClick();

protected:
  enum : unsigned { kPropHotKey = kTx60EditNextProp, kComboEditNextProp };
  void writeProps(web::PropWriter& out, Props mask) const override;
  bool acceptsEvent(std::string_view type) const override;
  void handleEvent(const web::ClientEvent& event) override;
  void syncBeforeRender() override;

private:
  std::string hotKey_;
  web::Form* hookedForm_ = nullptr;
  web::Signal<> buttonClick_;
};

// The shared readings, for both typed edits: the text as a value.
std::int64_t TextAsInteger(std::string_view text);
double TextAsFloat(std::string_view text);
// A day count (1899-12-30 = 0, time as the fraction) of a "dd/mm/yyyy" or
// "dd/mm/yyyy hh:nn[:ss]" text; 0 when the text is no date.
double TextAsDateTime(std::string_view text, bool withTime);
// The text of a day count; 0 gives "".
std::string DateTimeAsText(double value, bool withTime);
