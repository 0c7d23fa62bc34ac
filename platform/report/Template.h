// The in-memory form of a report template: one page description, literal
// variables and a list of bands holding objects. TemplateXml.h reads and writes
// it; Report.h prints it. FORMAT.md describes the same model for the people
// who write templates.
//
// Units: paper size and margins in millimetres; band heights and object
// geometry in pixels of 1/96 inch; font sizes in points.
//
// Invariants:
//   1. Every property of the file has a field here and nothing else is kept,
//      so load -> save -> load gives an equal Template (operator==).
//   2. Bands refer to each other by name (a detail to its master, a group
//      footer to its header, data headers, data footers and groups to their
//      data band); validateTemplate checks those references.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace report {

inline constexpr double kPxPerMm = 96.0 / 25.4;
inline constexpr double kPtPerPx = 72.0 / 96.0;

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Color&) const = default;
};

enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };
// How a memo's height follows its text: not at all, grown to fit its text, or
// grown to the final height of its band (so the frames of a table row line up).
enum class StretchMode { None, Grow, Band };
enum class LineStyle { Solid, Dash, Dot };
enum class PictureScale { Fit, Stretch, None };
enum class Orientation { Portrait, Landscape };

struct Frame {
  bool left = false, top = false, right = false, bottom = false;
  double width = 1;  // px
  Color color{};
  LineStyle style = LineStyle::Solid;
  bool any() const { return left || top || right || bottom; }
  bool operator==(const Frame&) const = default;
};

struct Font {
  std::string family = "Noto Sans";
  double size = 10;  // pt
  bool bold = false, italic = false, underline = false;
  Color color{};
  bool operator==(const Font&) const = default;
};

struct DisplayFormat {
  enum class Kind { None, Number, Date };
  Kind kind = Kind::None;
  std::string pattern;
  bool operator==(const DisplayFormat&) const = default;
};

struct Memo {
  std::string text;  // literal text with [expressions]
  Font font;
  HAlign align = HAlign::Left;
  VAlign valign = VAlign::Top;
  bool rtl = false;  // right-to-left reading order
  bool wrap = true;
  StretchMode stretch = StretchMode::None;
  DisplayFormat format;  // applied to each [expression] that gives a number or a date
  bool hideZeros = false;
  bool allowExpressions = true;  // false: the text prints exactly as written
  double gapX = 2, gapY = 1;     // px between frame and text
  bool operator==(const Memo&) const = default;
};

// A straight line from (left, top) to (left + width, top + height).
struct Line {
  double lineWidth = 1;  // px
  Color color{};
  LineStyle style = LineStyle::Solid;
  bool operator==(const Line&) const = default;
};

// A rectangle: its outline is the object's frame, its inside the fill.
struct Rect {
  bool operator==(const Rect&) const = default;
};

// A PNG or JPEG file of the reports folder, by a relative path inside it.
struct Picture {
  std::string file;
  PictureScale scale = PictureScale::Fit;
  bool operator==(const Picture&) const = default;
};

struct QrCodeParams {
  int pixelSize = 3;  // px per module
  int margin = 4;     // modules of blank border
  bool operator==(const QrCodeParams&) const = default;
};

// A QR code of `text`, or of the current value of dataSet.dataField when both
// are set. Its drawn size follows from the code: (modules + 2 * margin) *
// pixelSize px square.
struct QrCode {
  static constexpr const char* kPlaceholder = "https://www.example.com";
  std::string text = kPlaceholder;
  std::string dataSet, dataField;
  QrCodeParams codeParams;
  bool operator==(const QrCode&) const = default;
};

enum class ObjectKind { Memo, Line, Rect, Picture, QrCode };

struct ReportObject {
  std::string name;
  double left = 0, top = 0, width = 100, height = 20;  // px, relative to the band
  int tag = 0;
  bool visible = true;
  Frame frame;
  std::optional<Color> fill;
  std::variant<Memo, Line, Rect, Picture, QrCode> content;

  // A new object of `kind` with that kind's defaults (a rectangle is framed
  // on all four sides).
  static ReportObject make(ObjectKind kind);

  ObjectKind kind() const { return static_cast<ObjectKind>(content.index()); }
  Memo* memo() { return std::get_if<Memo>(&content); }
  const Memo* memo() const { return std::get_if<Memo>(&content); }
  QrCode* qrCode() { return std::get_if<QrCode>(&content); }
  const QrCode* qrCode() const { return std::get_if<QrCode>(&content); }
  bool operator==(const ReportObject&) const = default;
};

enum class BandKind {
  ReportTitle,
  PageHeader,
  ColumnHeader,
  DataHeader,
  MasterData,
  DetailData,
  DataFooter,
  GroupHeader,
  GroupFooter,
  ReportSummary,
  PageFooter,
};

// A detail row belongs to the current master row when every pair matches.
struct KeyLink {
  std::string detailField, masterField;
  bool operator==(const KeyLink&) const = default;
};

struct Band {
  BandKind kind = BandKind::MasterData;
  std::string name;
  double height = 20;                 // px
  std::string dataSet;                // master and detail data
  std::string master;                 // detail data: the band it hangs under
  std::vector<KeyLink> keys;          // detail data
  std::string dataBand;               // group header, data header, data footer
  std::string condition;              // group header: an expression without brackets
  std::string group;                  // group footer: its group header
  bool startNewPage = false;          // begin a new page before this band
  bool printOnFirstPage = true;       // page header and footer
  bool printOnLastPage = true;        // page footer
  std::vector<ReportObject> objects;  // in drawing order

  bool isData() const { return kind == BandKind::MasterData || kind == BandKind::DetailData; }
  bool operator==(const Band&) const = default;
};

struct Page {
  double width = 210, height = 297;  // mm, of the paper held upright
  Orientation orientation = Orientation::Portrait;
  double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;  // mm
  bool titleBeforeHeader = true;  // the report title comes above the first page header

  double printedWidthMm() const;   // width after orientation
  double printedHeightMm() const;  // height after orientation
  double bandWidthPx() const;      // printed width less the side margins
  bool operator==(const Page&) const = default;
};

// A literal value; its text is never evaluated.
struct Variable {
  std::string name;
  std::string value;
  bool operator==(const Variable&) const = default;
};

struct Template {
  std::string name;
  Page page;
  std::vector<Variable> variables;
  std::vector<Band> bands;

  Band* findBand(std::string_view name);
  const Band* findBand(std::string_view name) const;
  bool operator==(const Template&) const = default;
};

std::string_view bandKindName(BandKind k);
std::optional<BandKind> bandKindFromName(std::string_view s);

// Turns a template designed right to left into a left-to-right one. For every
// object directly on a band: left := band width - left - width. Memos in
// addition: reading order toggled; gapX := 4; right alignment becomes left,
// and, when `leftToRightAlign` is set, left alignment becomes right (each memo
// changes once; centred and justified keep theirs); a frame with a left line
// and no right line gets a right line instead, and the other way round.
void mirrorTemplate(Template& t, bool leftToRightAlign);

// One structural fault of a template: which band (-1: the page or the
// variables) and object (-1: the band itself), and why.
struct TemplateProblem {
  long band = -1;
  long object = -1;
  std::string reason;
};

// The faults of a template that the engine would refuse: names, band
// references, required attributes, expressions and display formats that do not
// parse, picture paths outside the reports folder. Empty when it is usable.
std::vector<TemplateProblem> validateTemplate(const Template& t);

}  // namespace report
