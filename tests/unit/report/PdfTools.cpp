// Runs the PDF oracle tools; see PdfTools.h.
#include "tests/unit/report/PdfTools.h"

#include "platform/report/Bidi.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sstream>

#include <gtest/gtest.h>
#include <stdexcept>

// Runs command-line PDF tools as child processes and turns their output into values that tests can
// check. The text, word, font, image and QR queries parse what runTool collected from standard
// output, while rasterPage lets the tool write a PNG and loads it for pixel to read. Text
// extraction and rasterizing throw when the tool reports failure; the other queries parse whatever
// arrived, so a failed tool can look like an empty result or a page count of -1. Children inherit
// this process's environment.
extern char** environ;

namespace reporttest {

// argv must not be empty; its first entry is looked up on the PATH. A program that cannot be
// started throws, but one that runs and fails is reported through exitCode, which the caller has
// to check.
ToolResult runTool(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child performs these actions in the order they are added. The pipe's write end must become
  // standard output before the original descriptors are closed, or there would be nothing left to
  // duplicate.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  // Messages on standard error are dropped, so they cannot mix with the output that is parsed.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  // The pointers refer to the strings in argv and are valid only while it is unchanged. The cast
  // is needed because the spawn interface takes non-const pointers; the list must end with a null.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  ToolResult result;
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  char buf[65536];
  // Reading ends when no write end is open any more, which is why the parent closed its own copy
  // first; otherwise this loop would wait forever. A read interrupted by a signal is tried again.
  for (;;) {
    ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n > 0) result.out.append(buf, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  ::close(fds[0]);
  // The child is waited for only after its output has been drained. In the other order, a child
  // that fills the pipe would block on writing while the parent blocks on waiting.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit status and is reported as -1, so it also counts as a
  // failure.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string pdfText(const std::filesystem::path& pdf, int page) {
  std::vector<std::string> argv{"pdftotext", "-enc", "UTF-8"};
  // A page of zero or less selects the whole document; page 3 becomes "-f 3 -l 3".
  if (page > 0) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
  argv.insert(argv.end(), {pdf.string(), "-"});
  auto r = runTool(argv);
  if (r.exitCode != 0) throw std::runtime_error("pdftotext failed on " + pdf.string());
  return r.out;
}

std::string pdfPlainText(const std::filesystem::path& pdf, int page) {
  return report::withoutBidiControls(pdfText(pdf, page));
}

std::vector<PdfWord> pdfWords(const std::filesystem::path& pdf, int page) {
  auto r = runTool({"pdftotext", "-bbox", "-enc", "UTF-8", "-f", std::to_string(page), "-l", std::to_string(page),
                    pdf.string(), "-"});
  std::vector<PdfWord> words;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) {
    auto start = line.find("<word ");
    if (start == std::string::npos) continue;
    // Finds the attribute from the start of the word tag and skips its name, the equals sign and
    // the opening quote. The number conversion stops by itself at the closing quote.
    auto attr = [&](const char* name) {
      auto p = line.find(std::string(name) + "=\"", start);
      return std::stod(line.substr(p + std::strlen(name) + 2));
    };
    PdfWord w;
    w.xMin = attr("xMin");
    w.yMin = attr("yMin");
    w.xMax = attr("xMax");
    w.yMax = attr("yMax");
    auto gt = line.find('>', start);
    auto end = line.find("</word>", gt);
    w.text = line.substr(gt + 1, end - gt - 1);
    // pdftotext writes XML: undo its escapes.
    for (auto [esc, ch] : {std::pair<const char*, const char*>{"&quot;", "\""}, {"&apos;", "'"}, {"&lt;", "<"},
                           {"&gt;", ">"}, {"&amp;", "&"}}) {
      // The ampersand escape comes last in the list: undone first, it would turn "&amp;lt;" into
      // "&lt;" and then wrongly into "<". The search resumes after the character just written, so
      // a restored ampersand is not read again.
      for (auto p = w.text.find(esc); p != std::string::npos; p = w.text.find(esc, p + 1))
        w.text.replace(p, std::strlen(esc), ch);
    }
    words.push_back(std::move(w));
  }
  return words;
}

// Returns the first match in list order. A missing word marks the test as failed but does not stop
// it, so the caller goes on with a default word.
PdfWord findWord(const std::vector<PdfWord>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return w;
  ADD_FAILURE() << "no word \"" << text << "\" on the page";
  return {};
}

int pdfPageCount(const std::filesystem::path& pdf) {
  auto r = runTool({"pdfinfo", pdf.string()});
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("Pages:", 0) == 0) return std::stoi(line.substr(6));
  return -1;
}

std::vector<PdfFont> pdfFonts(const std::filesystem::path& pdf) {
  auto r = runTool({"pdffonts", pdf.string()});
  std::vector<PdfFont> fonts;
  std::istringstream in(r.out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n <= 2) continue;  // heading and rule
    // name type... encoding emb sub uni id gen: read the fields from the right.
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // The fields below are counted from the end of the row, so a shorter row would make those
    // indexes invalid.
    if (w.size() < 7) continue;
    PdfFont f;
    f.name = w[0];
    f.embedded = w[w.size() - 5] == "yes";
    // The type may consist of several words. In "F1 CID TrueType Identity-H yes yes yes 8 0" the
    // last six fields are left out and words 1 and 2 form "CID TrueType"; the embedded flag is the
    // fifth from the end.
    for (std::size_t i = 1; i + 6 < w.size(); ++i) f.type += (i > 1 ? " " : "") + w[i];
    fonts.push_back(f);
  }
  return fonts;
}

std::vector<PdfImage> pdfImages(const std::filesystem::path& pdf) {
  auto r = runTool({"pdfimages", "-list", pdf.string()});
  std::vector<PdfImage> images;
  std::istringstream in(r.out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (++n <= 2) continue;
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // page num type width height color comp bpc enc ...
    if (w.size() < 9 || w[2] != "image") continue;
    // Soft masks are listed as rows of their own type and were skipped above, so a picture with
    // transparency counts once.
    images.push_back(PdfImage{std::stoi(w[3]), std::stoi(w[4]), w[8]});
  }
  return images;
}

Raster rasterPage(const std::filesystem::path& pdf, int page, int dpi, const std::filesystem::path& workDir) {
  std::filesystem::path base = workDir / ("page" + std::to_string(page));
  // With -singlefile the tool adds no page number to the name, so the result is exactly the base
  // name plus ".png".
  auto r = runTool({"pdftoppm", "-png", "-singlefile", "-r", std::to_string(dpi), "-f", std::to_string(page), "-l",
                    std::to_string(page), pdf.string(), base.string()});
  if (r.exitCode != 0) throw std::runtime_error("pdftoppm failed");
  std::filesystem::path png = base;
  png += ".png";
  Raster img(cairo_image_surface_create_from_png(png.c_str()));
  // Cairo reports a failed load through the surface's status and not through a null pointer.
  if (cairo_surface_status(img.get()) != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot read " + png.string());
  cairo_surface_flush(img.get());
  return img;
}

unsigned pixel(cairo_surface_t* img, int x, int y) {
  const unsigned char* data = cairo_image_surface_get_data(img);
  int stride = cairo_image_surface_get_stride(img);
  // The stride is in bytes and may include padding, so the row offset is added before the cast; x
  // then counts whole 32-bit pixels. Neither coordinate is checked against the image size.
  const auto* p = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride) + x;
  return *p & 0xFFFFFFu;
}

std::vector<std::string> decodeQrCodes(const std::filesystem::path& png) {
  // All symbologies are switched off before QR codes are switched on, so the order of these
  // options matters. The exit code is not examined, and an image without a code gives an empty
  // list.
  auto r = runTool({"zbarimg", "--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", png.string()});
  std::vector<std::string> codes;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) codes.push_back(line);
  return codes;
}

std::size_t at(const std::string& text, const std::string& needle) { return text.find(needle); }

}  // namespace reporttest
