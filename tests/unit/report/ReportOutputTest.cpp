// What lands in the PDF: embedded fonts, Arabic shaped and in logical order
// beside English, pictures, QR codes that a reader decodes, and a mirrored
// template drawn left to right. Oracles: pdftotext, pdffonts, pdfimages,
// pdftoppm and zbarimg.
#include <cairo.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "tests/unit/report/ReportTestSupport.h"

namespace {

using namespace report;
using namespace reporttest;

using ReportOutput = ReportRender;

// 96 dpi rasters put one template pixel on one raster pixel; the margins are 10 mm.
constexpr double kMargin = 10 * kPxPerMm;

// Reverses whole code points, since turning the bytes around would break each multi-byte
// character. "مد" is D9 85 D8 AF and becomes D8 AF D9 85. Bytes of the form 10xxxxxx continue a
// character and stay with the byte that leads it.
std::string reversedCodePoints(const std::string& s) {
  std::vector<std::string> cps;
  for (std::size_t i = 0; i < s.size();) {
    // Starting at 1 makes the loop advance even when the text begins with a stray continuation
    // byte.
    std::size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80) ++n;
    cps.push_back(s.substr(i, n));
    i += n;
  }
  std::string out;
  for (auto it = cps.rbegin(); it != cps.rend(); ++it) out += *it;
  return out;
}

// pdftotext -bbox lists right-to-left words in drawing order; accept either.
PdfWord findArabicWord(const std::vector<PdfWord>& words, const std::string& logical) {
  for (const auto& w : words)
    if (w.text == logical || w.text == reversedCodePoints(logical)) return w;
  // The failure is recorded but doesn't stop the test; the empty word returned has a box of zeros,
  // so position checks that follow may fail as well.
  ADD_FAILURE() << "no word " << logical;
  return {};
}

// Colour parts run from 0 to 1 here, as Cairo takes them, but from 0 to 255 in writeJpeg.
void writePng(const std::filesystem::path& file, int w, int h, double r, double g, double b) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, r, g, b);
  cairo_paint(cr);
  cairo_destroy(cr);
  ASSERT_EQ(cairo_surface_write_to_png(s, file.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
}

void writeJpeg(const std::filesystem::path& file, int w, int h, unsigned char r, unsigned char g, unsigned char b) {
  FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The error handler must be in place before jpeg_create_compress, which already reports through
  // it. The standard handler ends the process on a fatal error, so no return codes are checked
  // below.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults are chosen from in_color_space, so that has to be set first, and the quality goes
  // after them or it would be overwritten.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  jpeg_start_compress(&c, TRUE);
  // The picture has one colour, so a single row of w * 3 bytes serves for all scanlines.
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
  for (int x = 0; x < w; ++x) {
    row[3 * x] = r;
    row[3 * x + 1] = g;
    row[3 * x + 2] = b;
  }
  // jpeg_write_scanlines advances next_scanline itself; the loop needs no counter.
  while (c.next_scanline < c.image_height) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  // Finishing writes the buffered rest of the stream to the file, so it must come before fclose.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(out);
}

// The colour tests leave room for JPEG loss and rounding: a strong channel must be above 0xC0 and
// a weak one below 0x40. They expect 0xRRGGBB with nothing above the red byte, as pixel() gives
// it.
bool isRed(unsigned rgb) { return (rgb >> 16) > 0xC0 && ((rgb >> 8) & 0xFF) < 0x40 && (rgb & 0xFF) < 0x40; }
bool isBlue(unsigned rgb) { return (rgb >> 16) < 0x40 && ((rgb >> 8) & 0xFF) < 0x40 && (rgb & 0xFF) > 0xC0; }
bool isGreen(unsigned rgb) { return (rgb >> 16) < 0x40 && ((rgb >> 8) & 0xFF) > 0xC0 && (rgb & 0xFF) < 0x40; }
// Exact on purpose: a trace of a neighbouring shape's edge is enough to make a pixel not white.
bool isWhite(unsigned rgb) { return rgb == 0xFFFFFF; }
// All three channels must be low, so a pure red, green or blue fill doesn't count as dark.
// darkExtent relies on this to tell QR modules and frames from a coloured background.
bool isDark(unsigned rgb) { return (rgb >> 16) < 0x80 && ((rgb >> 8) & 0xFF) < 0x80 && (rgb & 0xFF) < 0x80; }

// Both corners are inclusive, hence the + 1. A value of -1 means that nothing was found; width()
// would then give 1, so emptiness is tested on a corner.
struct Extent {
  int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

// Bounding box of the dark pixels inside a region of a raster.
Extent darkExtent(cairo_surface_t* img, int x0, int y0, int x1, int y1) {
  // The region's x1 and y1 are exclusive, unlike the inclusive corners in the result. The corners
  // start at -1, and the "< 0" tests let the first dark pixel set the minimum.
  Extent e;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      if (!isDark(pixel(img, x, y))) continue;
      if (e.x0 < 0 || x < e.x0) e.x0 = x;
      if (x > e.x1) e.x1 = x;
      if (e.y0 < 0 || y < e.y0) e.y0 = y;
      if (y > e.y1) e.y1 = y;
    }
  return e;
}

// The columns run from right to left: account at 418 to 718, debit at 218 to 418, credit at 18 to
// 218. With 10 mm margins A4 leaves 190 mm, about 718 px, so the account column ends at the right
// margin. hideZeros leaves the cell blank where the amount is 0.
const char* kMixedTable = R"(
  <band kind="columnHeader" name="Columns" height="22">
    <memo left="418" width="300" height="22" frame="all" fill="#DDDDDD" align="right" rtl="true" bold="true">الحساب</memo>
    <memo left="218" width="200" height="22" frame="all" fill="#DDDDDD" align="center" rtl="true" bold="true">مدين Debit</memo>
    <memo left="18" width="200" height="22" frame="all" fill="#DDDDDD" align="center" rtl="true" bold="true">دائن Credit</memo>
  </band>
  <band kind="masterData" name="Rows" dataSet="db" height="20">
    <memo left="418" width="300" height="20" frame="all" align="right" rtl="true" stretch="band">[db.Account]</memo>
    <memo left="218" width="200" height="20" frame="all" align="right" format="number:#,##0.00" hideZeros="true">[db.Debits]</memo>
    <memo left="18" width="200" height="20" frame="all" align="right" format="number:#,##0.00" hideZeros="true">[db.Credits]</memo>
  </band>
  <band kind="reportSummary" name="Summary" height="24">
    <memo left="218" width="500" height="24" align="right" rtl="true" bold="true">الإجمالي Total [FormatNumber(SUM(db.Debits, Rows), '#,##0.00')]</memo>
    <memo top="0" left="0" width="200" height="24" rtl="true">رصيد Balance 42.10</memo>
  </band>)";

TEST_F(ReportOutput, ArabicAndEnglishTableReadsInLogicalOrderWithEmbeddedFonts) {
  TableDataSet db({"Account", "Debits", "Credits"});
  // The rows cover pure Arabic, pure English and a mix of both in one cell. The debits add up to
  // 1000.50 + 250.25 = 1250.75, the total expected in the summary.
  db.addRow({text("الصندوق الرئيسي"), money("1000.5"), money("0")});
  db.addRow({text("Main bank account"), money("0"), money("250.25")});
  db.addRow({text("مصروفات إدارية وعمومية"), money("250.25"), money("0")});
  db.addRow({text("العملاء - شركة النور Al Noor"), money("0"), money("1000.5")});
  Report r(templateOf(kMixedTable));
  r.bindDataSet("db", db);
  auto pdf = render(r, "mixed", 1);
  std::ifstream head(pdf, std::ios::binary);
  std::string magic(8, '\0');
  head.read(magic.data(), 8);
  EXPECT_EQ(magic, "%PDF-1.5");

  // pdfText keeps the embedding marks around right-to-left runs, so texts that join Arabic and
  // English, such as "مدين Debit", are looked for in pieces. "Balance 42.10" is one left-to-right
  // run and can be searched whole.
  std::string page = pdfText(pdf);
  const char* expected[] = {"الحساب",         "مدين",     "Debit",   "الصندوق الرئيسي", "Main bank account",
                            "مصروفات إدارية وعمومية", "شركة النور", "Al Noor", "1,000.50",        "250.25",
                            "الإجمالي",       "Total",    "1,250.75", "رصيد",            "Balance 42.10"};
  for (const char* e : expected) EXPECT_NE(page.find(e), std::string::npos) << e << " in\n" << page;

  auto fonts = pdfFonts(pdf);
  ASSERT_FALSE(fonts.empty());
  bool naskh = false, sans = false;
  for (const auto& f : fonts) {
    EXPECT_TRUE(f.embedded) << f.name << " is not embedded";
    // Names are searched and not compared, since an embedded subset carries a prefix before the
    // font name. The hyphen in "NotoSans-" keeps other families that begin with NotoSans from
    // matching.
    naskh = naskh || f.name.find("NotoNaskhArabic") != std::string::npos;
    sans = sans || f.name.find("NotoSans-") != std::string::npos;
  }
  EXPECT_TRUE(naskh) << "Arabic is set in Noto Naskh Arabic";
  EXPECT_TRUE(sans) << "English is set in Noto Sans";

  // A right-to-left line: the Arabic word at the right, then the English run
  // left of it reading left to right.
  auto words = pdfWords(pdf, 1);
  PdfWord balanceAr = findArabicWord(words, "رصيد");
  PdfWord balance = findWord(words, "Balance");
  PdfWord amount = findWord(words, "42.10");
  // From left to right the line must be Balance, 42.10, رصيد. The first check shows that the
  // English run keeps its own direction, the second that it stands left of the Arabic word that
  // precedes it in the text.
  EXPECT_LT(balance.xMax, amount.xMin);
  EXPECT_LT(amount.xMax, balanceAr.xMin);
  // Right alignment inside the account column: the text ends at the cell's right gap.
  PdfWord cash = findArabicWord(words, "الصندوق");
  // "الصندوق" is the first word of its cell and so the rightmost. The cell ends at 418 + 300 px
  // from the margin, less a gap of 2 px, which gives about 565 pt.
  EXPECT_NEAR(cash.xMax, (kMargin + 418 + 300 - 2) * kPtPerPx, 1.0);
}

TEST_F(ReportOutput, MirroredTemplateDrawsLeftToRight) {
  const char* bands = R"(
  <band kind="reportTitle" name="Title" height="40">
    <memo name="Total" left="10" width="100" height="20" align="right" rtl="true" frame="left">Total</memo>
    <memo name="Name" left="300" top="20" width="418" height="20" align="left" rtl="true">Name</memo>
  </band>)";
  Report rtl(templateOf(bands));
  auto rtlWords = pdfWords(render(rtl, "rtl", 1), 1);
  // The same bands are parsed a second time, so the mirroring leaves the template behind the first
  // report as it was.
  Template mirrored = templateOf(bands);
  mirrorTemplate(mirrored, true);
  Report ltr(mirrored);
  auto ltrWords = pdfWords(render(ltr, "ltr", 1), 1);

  // The printable width: 210 mm of A4 less two margins of 10 mm, about 718 px. Mirroring turns a
  // left edge into this width minus left minus width.
  const double bandWidth = 190 * kPxPerMm;
  // The box runs from 10 to 110 px, so with a gap of 2 the text ends at 108 px from the margin.
  EXPECT_NEAR(findWord(rtlWords, "Total").xMax, (kMargin + 10 + 100 - 2) * kPtPerPx, 1.0) << "right-aligned at first";
  // Mirrored, the box starts at 718 - 110 = 608 px and the text 4 px further in.
  EXPECT_NEAR(findWord(ltrWords, "Total").xMin, (kMargin + bandWidth - 110 + 4) * kPtPerPx, 1.0)
      << "moved to the other side and aligned left with a gap of 4";
  EXPECT_NEAR(findWord(rtlWords, "Name").xMin, (kMargin + 300 + 2) * kPtPerPx, 1.0);
  // The box from 300 to 718 px now runs from 0 to about 418 px, so the text ends at 718 - 300 - 4
  // = 414 px.
  EXPECT_NEAR(findWord(ltrWords, "Name").xMax, (kMargin + bandWidth - 300 - 4) * kPtPerPx, 1.0)
      << "a left-aligned memo turns right-aligned when asked";
}

TEST_F(ReportOutput, ShapesAndFillsLandWhereTheTemplatePutsThem) {
  Template t = templateOf(R"(
  <band kind="reportTitle" name="Title" height="100">
    <rect name="Box" width="50" height="20" fill="#0000FF"/>
    <line name="Rule" left="100" top="10" width="100" height="0" lineWidth="4" color="#FF0000"/>
    <rect name="Hidden" left="300" width="50" height="20" fill="#00FF00" visible="false"/>
    <memo name="Cell" left="400" width="60" height="30" fill="#00FF00" frame="all" frameWidth="2"/>
  </band>)");
  Report r(t);
  Raster img = rasterPage(render(r, "shapes", 1), 1, 96, folder());
  // The margin of about 37.8 px is cut to 37, so a probe can lie up to a pixel left of or above
  // its nominal place. The probes therefore keep a few pixels away from edges, except the one
  // aimed at the frame itself.
  const int x = static_cast<int>(kMargin), y = static_cast<int>(kMargin);
  EXPECT_TRUE(isBlue(pixel(img.get(), x + 25, y + 10)));
  EXPECT_TRUE(isWhite(pixel(img.get(), x + 25, y + 25))) << "the box ends at its height";
  EXPECT_TRUE(isRed(pixel(img.get(), x + 150, y + 10)));
  EXPECT_TRUE(isWhite(pixel(img.get(), x + 150, y + 15))) << "a 4 px line";
  EXPECT_TRUE(isWhite(pixel(img.get(), x + 325, y + 10))) << "an invisible object draws nothing";
  EXPECT_TRUE(isGreen(pixel(img.get(), x + 430, y + 15)));
  // Taken on the cell's left edge, where the 2 px frame and the green fill meet; had the fill been
  // painted last, this pixel would be green.
  EXPECT_TRUE(isDark(pixel(img.get(), x + 400, y + 15))) << "the frame is drawn over the fill";
}

TEST_F(ReportOutput, PicturesFromTheReportsFolder) {
  std::filesystem::create_directories(folder() / "logos");
  // Both files are 40 x 20 while their boxes are 80 x 40, so the sizes listed by pdfimages show
  // that the file's own pixels are stored and the scaling is left to the PDF.
  writePng(folder() / "logos" / "red.png", 40, 20, 1, 0, 0);
  writeJpeg(folder() / "blue.jpg", 40, 20, 0, 0, 255);
  Template t = templateOf(R"(
  <band kind="pageHeader" name="Header" height="60">
    <picture name="Red" file="logos/red.png" width="80" height="40" scale="stretch"/>
    <picture name="Blue" file="blue.jpg" left="100" width="80" height="40" scale="fit"/>
  </band>
  <band kind="masterData" name="Rows" dataSet="db" height="600"/>)");
  // Two rows of 600 px don't fit on one page, so the header with its pictures is printed twice.
  TableDataSet db({"N"});
  db.addRow({integer(1)});
  db.addRow({integer(2)});
  Report r(t);
  r.setReportsFolder(folder());
  r.bindDataSet("db", db);
  auto pdf = render(r, "pictures", 2);

  auto images = pdfImages(pdf);
  ASSERT_EQ(images.size(), 4u) << "two pictures on each of two pages";
  // A multiset, because only how often each encoding occurs matters and not the order in which
  // pdfimages lists them.
  std::multiset<std::string> kinds;
  for (const auto& i : images) {
    EXPECT_EQ(i.width, 40);
    EXPECT_EQ(i.height, 20);
    kinds.insert(i.encoding);
  }
  EXPECT_EQ(kinds.count("jpeg"), 2u) << "the JPEG file is carried as it is";
  EXPECT_EQ(kinds.count("image"), 2u);

  // The second page is checked, so the pictures must also draw correctly when the header is
  // repeated.
  Raster img = rasterPage(pdf, 2, 96, folder());
  int y = static_cast<int>(kMargin + 20);
  EXPECT_TRUE(isRed(pixel(img.get(), static_cast<int>(kMargin + 40), y)));
  // 75 px lies near the right end of the 80 px box; at its own size the picture would have ended
  // at 40.
  EXPECT_TRUE(isRed(pixel(img.get(), static_cast<int>(kMargin + 75), y))) << "stretched to the object's width";
  // Fitted: 80 x 40 keeps 2:1, so the picture fills the box.
  EXPECT_TRUE(isBlue(pixel(img.get(), static_cast<int>(kMargin + 140), y)));
  // The blue box runs from 100 to 180 px, so 190 is just outside it.
  EXPECT_TRUE(isWhite(pixel(img.get(), static_cast<int>(kMargin + 190), y))) << "nothing beyond the box";
}

TEST_F(ReportOutput, PicturesMustStayInsideTheReportsFolder) {
  testsupport::TempDir outside;
  writePng(outside.path() / "secret.png", 4, 4, 0, 0, 0);
  // The link's own path is inside the folder; only following it shows that the target isn't. The
  // path as written would pass a plain comparison.
  std::filesystem::create_symlink(outside.path() / "secret.png", folder() / "link.png");
  Template t = templateOf(R"(<band kind="reportTitle" name="T"><picture name="P" file="link.png"/></band>)");
  Report r(t);
  r.setReportsFolder(folder());
  try {
    r.renderPdf(pdfPath("escape"));
    ADD_FAILURE() << "a link out of the folder was followed";
  } catch (const ReportError& e) {
    // The reason is checked as well, because a missing or unreadable picture raises a ReportError
    // too.
    EXPECT_NE(std::string(e.what()).find("outside the reports folder"), std::string::npos) << e.what();
  }
  // The temporary stream is closed at the end of this statement, so the content is in the file
  // before the render reads it. The name ends in .png, but the bytes decide.
  std::ofstream(folder() / "fake.png") << "not a picture";
  Report fake(templateOf(R"(<band kind="reportTitle" name="T"><picture name="P" file="fake.png"/></band>)"));
  fake.setReportsFolder(folder());
  EXPECT_THROW(fake.renderPdf(pdfPath("fake")), ReportError);
}

TEST_F(ReportOutput, QrCodesDecodeForAsciiAndArabicText) {
  const std::string ascii = "https://tallorix.example/v?id=42&x=[1]";
  const std::string arabic = "فاتورة رقم 123 — شركة النور";
  Template t = templateOf(R"(
  <band kind="reportTitle" name="Title" height="300">
    <qrcode name="Ascii" left="0"/>
    <qrcode name="Arabic" left="300"/>
  </band>)");
  // Set on the object in code, so the "&" needs no XML escape. The decoded text must equal this
  // one, with "[1]" left as it is and not evaluated.
  t.bands[0].objects[0].qrCode()->text = ascii;
  t.bands[0].objects[1].qrCode()->text = arabic;
  Report r(t);
  auto pdf = render(r, "qr", 1);
  // Called for the page1.png it leaves in the work folder; the image it returns isn't needed. 192
  // dpi gives each module twice the pixels it has at 96, which helps the reader.
  rasterPage(pdf, 1, 192, folder());
  auto codes = decodeQrCodes(folder() / "page1.png");
  // Both lists are sorted because the order in which the reader reports the codes isn't part of
  // the check.
  std::sort(codes.begin(), codes.end());
  std::vector<std::string> expected{ascii, arabic};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(codes, expected);
}

TEST_F(ReportOutput, FieldBoundQrCodeShowsTheCurrentRow) {
  Template t = templateOf(R"(
  <band kind="masterData" name="Rows" dataSet="db" height="140">
    <qrcode name="Code" dataSet="db" dataField="Code"/>
  </band>)");
  TableDataSet db({"Code"});
  db.addRow({text("ROW-ONE")});
  // Quotes of both kinds show that a field's text goes into the code unchanged.
  db.addRow({text("ROW-TWO 'x' \"y\"")});
  Report r(t);
  r.bindDataSet("db", db);
  auto pdf = render(r, "qr-rows", 1);
  rasterPage(pdf, 1, 192, folder());
  auto codes = decodeQrCodes(folder() / "page1.png");
  std::sort(codes.begin(), codes.end());
  EXPECT_EQ(codes, (std::vector<std::string>{"ROW-ONE", "ROW-TWO 'x' \"y\""}));
}

TEST_F(ReportOutput, QrCodeSizeFollowsPixelSizeAndEmptyTextKeepsTheBox) {
  Template t = templateOf(R"(
  <band kind="reportTitle" name="Title" height="300">
    <qrcode name="Small" text="12345"/>
    <qrcode name="Large" left="200" text="12345" pixelSize="6"/>
    <qrcode name="Empty" left="450" width="50" height="30" text="" fill="#00FF00"/>
  </band>)");
  Report r(t);
  auto pdf = render(r, "qr-size", 1);
  Raster img = rasterPage(pdf, 1, 96, folder());
  const int top = static_cast<int>(kMargin);
  // "12345" is a version 1 code: 21 modules, after a margin of 4 modules.
  Extent small = darkExtent(img.get(), static_cast<int>(kMargin), top, static_cast<int>(kMargin + 190), top + 290);
  // The searched regions stop 10 px short of the next object, at 190 and 440, so that one code's
  // modules can't widen the extent of another.
  Extent large = darkExtent(img.get(), static_cast<int>(kMargin + 200), top, static_cast<int>(kMargin + 440), top + 290);
  // At the default pixelSize of 3 the code is 21 * 3 = 63 px wide and its blank margin 4 * 3 = 12
  // px. The one pixel of tolerance covers the rounding of the raster.
  EXPECT_NEAR(small.width(), 21 * 3, 1);
  EXPECT_NEAR(small.height(), 21 * 3, 1);
  EXPECT_NEAR(small.x0 - kMargin, 4 * 3, 1) << "blank margin of 4 modules";
  EXPECT_NEAR(large.width(), 2 * small.width(), 2) << "doubling pixelSize doubles the drawn size";
  EXPECT_NEAR(large.height(), 2 * small.height(), 2);

  const int ex = static_cast<int>(kMargin + 450);
  EXPECT_TRUE(isGreen(pixel(img.get(), ex + 25, top + 15))) << "background drawn";
  // A probe close to the lower right corner of the 50 x 30 box; with those at 54 and 34 below it
  // fixes the size of the box from both sides.
  EXPECT_TRUE(isGreen(pixel(img.get(), ex + 47, top + 27)));
  EXPECT_TRUE(isWhite(pixel(img.get(), ex + 54, top + 15))) << "the box keeps its width";
  EXPECT_TRUE(isWhite(pixel(img.get(), ex + 25, top + 34))) << "the box keeps its height";
  // The fill is green and so not dark, which means that an x0 of -1 here proves that there are no
  // modules on it.
  EXPECT_EQ(darkExtent(img.get(), ex, top, ex + 50, top + 30).x0, -1) << "no code drawn";
}

// A field-bound code sizes itself to each row's code; a row with an empty
// text draws the designed box, not the size of the row before it.
TEST_F(ReportOutput, FieldBoundQrCodeWithAnEmptyRowKeepsItsDesignedBox) {
  Template t = templateOf(R"(
  <band kind="masterData" name="Rows" dataSet="db" height="200">
    <qrcode name="Code" dataSet="db" dataField="Code" width="50" height="30" fill="#00FF00"/>
  </band>)");
  TableDataSet db({"Code"});
  // Even the smallest code with its margins takes (21 + 8) * 3 = 87 px, more than the designed 50
  // x 30. Were that size kept for the next row, its green would reach the probes at 54 and 34.
  db.addRow({text("A first row whose text makes a code far wider than its designed box")});
  db.addRow({text("")});
  Report r(t);
  r.bindDataSet("db", db);
  auto pdf = render(r, "qr-empty-row", 1);
  Raster img = rasterPage(pdf, 1, 96, folder());
  const int x = static_cast<int>(kMargin);
  // The second row starts one band height, 200 px, below the first; this holds because the first
  // row's code doesn't make its band grow.
  const int first = static_cast<int>(kMargin), second = first + 200;
  // Shows that the first row really drew a code; without it the checks on the second row would
  // prove nothing about a size carried over.
  EXPECT_NE(darkExtent(img.get(), x, first, x + 190, first + 190).x1, -1) << "the first row draws its code";
  EXPECT_TRUE(isGreen(pixel(img.get(), x + 47, second + 27))) << "the empty row's background";
  EXPECT_TRUE(isWhite(pixel(img.get(), x + 54, second + 15))) << "the empty row keeps the designed width";
  EXPECT_TRUE(isWhite(pixel(img.get(), x + 25, second + 34))) << "the empty row keeps the designed height";
  EXPECT_EQ(darkExtent(img.get(), x, second, x + 50, second + 30).x0, -1) << "no code drawn";
}

}  // namespace
