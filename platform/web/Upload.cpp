// File upload (see Upload.h).
#include "platform/web/Upload.h"

#include <algorithm>
#include <cctype>
#include <fstream>

#include "platform/secrets/Random.h"
#include "platform/web/Form.h"
#include "platform/web/JsonText.h"
#include "platform/web/Session.h"

namespace web {

namespace fs = std::filesystem;

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which the
// bytes of non-ASCII names can be.
std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string trimmedText(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// The extension of a bare file name, lower case, without its dot; empty when none.
std::string extensionOf(std::string_view name) {
  // The last dot counts, so "a.tar.gz" gives "gz". A name whose only dot comes first (".profile")
  // has no extension, and "a." gives an empty one.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return lowerAscii(name.substr(dot + 1));
}

// Standard Base64 alphabet only. '=' also gives -1, so the decoder has to deal with padding before
// it asks here.
int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The size the Base64 text decodes to; nullopt when it is not Base64.
std::optional<std::uintmax_t> base64Size(std::string_view text) {
  // Works from the length and the last two characters alone, so it is cheap on a large text but
  // does not notice foreign characters; base64Decode finds those. "QUJDRA==" has 8 characters: 8 /
  // 4 * 3 = 6, less two for the padding, gives 4 bytes.
  if (text.size() % 4 != 0) return std::nullopt;
  std::uintmax_t size = text.size() / 4 * 3;
  if (!text.empty() && text.back() == '=') --size;
  if (text.size() > 1 && text[text.size() - 2] == '=') --size;
  return size;
}

// Turns each four characters into 24 bits and those into up to three bytes. "QUI=" gives the
// values 16, 20, 8 and a padding 0, so the bits are 0x414200; with one pad only the first two
// bytes, "AB", are kept. Empty text decodes to an empty string, not to nullopt.
std::optional<std::string> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only as the third or fourth character of the last group. Elsewhere '='
      // falls through to base64Value and fails the whole text.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
      } else {
        if (pad > 0) return std::nullopt;  // data after padding
        v[k] = base64Value(c);
        if (v[k] < 0) return std::nullopt;
      }
    }
    const unsigned bits = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((bits >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((bits >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(bits & 0xFF);
  }
  return out;
}

// Replaces the first marker only; a text without the marker comes back unchanged, so captions set
// by a screen may leave out "%1".
std::string replaced(std::string text, std::string_view marker, const std::string& value) {
  if (const std::size_t at = text.find(marker); at != std::string::npos) text.replace(at, marker.size(), value);
  return text;
}

}  // namespace

UploadCaptions UploadCaptions::forLanguage(std::string_view lang) {
  // Only the first two characters are compared, and with case: "ar-EG" is Arabic, "AR" gets the
  // English captions.
  if (lang.substr(0, 2) == "ar")
    return {"تحميل",
            "اختيار",
            "الغاء",
            "من فضلك اختر الملف",
            "من فضلك الانتظار",
            "جارى الاجراء",
            "خطأ فى التحميل",
            "جارى التحميل",
            "حجم الملف أكبر من الحجم المسموح به (%1 بايت).",
            "هذا النوع من الملفات غير مقبول."};
  return {"Upload",
          "Browse",
          "Cancel",
          "Please Select a File",
          "Please Wait",
          "Processing...",
          "Upload Error",
          "Uploading...",
          "The file is larger than the largest allowed size (%1 bytes).",
          "This type of file is not accepted."};
}

std::string uploadDisplayName(std::string_view sent) {
  // Both slashes are cut whatever system the server runs on, since the browser may run on another:
  // "C:\docs\a.pdf" becomes "a.pdf". Bytes from 0x80 up are compared as unsigned and so kept,
  // which leaves UTF-8 names whole. The result can be empty, and callers must expect that.
  const std::size_t slash = sent.find_last_of("/\\");
  if (slash != std::string_view::npos) sent.remove_prefix(slash + 1);
  std::string out;
  for (char c : sent)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out += c;
  if (out == "." || out == "..") out.clear();
  return out;
}

std::string uploadStoredName(std::string_view originalName) {
  std::string name = secrets::randomHex(16);
  const std::string ext = extensionOf(uploadDisplayName(originalName));
  // An extension that fails this test is dropped and the file is still stored, under the hex
  // digits alone. "Report.PDF" passes as "pdf" because extensionOf has already lowered it.
  const bool plain = !ext.empty() && ext.size() <= 10 &&
                     std::all_of(ext.begin(), ext.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
  if (plain) name += "." + ext;
  return name;
}

FileUpload::FileUpload(std::string name) : Control(std::move(name)) {}

void FileUpload::setFilter(std::string filter) {
  setProp(filter_, std::move(filter), kPropSettings);
}

void FileUpload::setMaxSize(std::uintmax_t bytes) {
  setProp(maxSize_, bytes, kPropSettings);
}

void FileUpload::setCaptions(UploadCaptions captions) {
  captions_ = std::move(captions);
  markDirty(kPropSettings);
}

// The screen's own captions win as a whole over the language's; without a session the texts are
// English. Both writeProps and the refusals in handleEvent read them here, so browser and server
// use the same wording.
UploadCaptions FileUpload::captions() const {
  if (captions_) return *captions_;
  const Session* s = session();
  return UploadCaptions::forLanguage(s ? s->language() : "en");
}

// Reads the filter in two ways. If it holds any "*.ext" pattern, only the patterns count and the
// comma list is not read; otherwise each comma-separated entry is taken. Results are lower case
// without the dot, the form extensionOf returns, so accepts() can compare them directly.
std::vector<std::string> FileUpload::extensions() const {
  static const char* const kPictures[] = {"png", "jpg", "jpeg", "gif", "bmp", "webp", "svg"};
  std::vector<std::string> out;
  auto isExtChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  const std::string lower = lowerAscii(filter_);
  // "*.ext" patterns of a description ("Access files (*.mdb)", "*.png;*.jpg").
  for (std::size_t at = lower.find("*."); at != std::string::npos; at = lower.find("*.", at + 2)) {
    std::size_t end = at + 2;
    while (end < lower.size() && isExtChar(lower[end])) ++end;
    // A "*." with no letter or digit after it adds nothing.
    if (end > at + 2) out.push_back(lower.substr(at + 2, end - at - 2));
  }
  if (!out.empty()) return out;
  std::string_view rest = lower;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string entry = trimmedText(rest.substr(0, comma));
    // After the last entry the rest becomes empty, which ends the loop. The views point into
    // `lower`, so that string must stay unchanged until then.
    rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    if (entry == "image/*")
      out.insert(out.end(), std::begin(kPictures), std::end(kPictures));
    else if (entry.size() > 1 && entry[0] == '.')
      out.push_back(entry.substr(1));
  }
  return out;
}

std::string FileUpload::acceptAttribute() const {
  std::string out;
  // Joins the extensions with dots and commas: "*.png;*.jpg" becomes ".png,.jpg".
  for (const auto& ext : extensions()) out += (out.empty() ? "." : ",.") + ext;
  // MIME types we cannot check still narrow the browser's chooser.
  return out.empty() ? filter_ : out;
}

bool FileUpload::accepts(std::string_view fileName) const {
  // A blank filter takes any name, even one without an extension. With any other filter a name
  // without an extension is refused.
  if (trimmedText(filter_).empty()) return true;
  const auto exts = extensions();
  const std::string ext = extensionOf(uploadDisplayName(fileName));
  return !ext.empty() && std::find(exts.begin(), exts.end(), ext) != exts.end();
}

void FileUpload::execute() {
  // The captions go again with every opening: the session language may have
  // changed since the control was first sent.
  markDirty(kPropSettings);
  open_ = true;
  // The count goes out as "openSeq" and differs for every opening, even when open_ was already
  // true and the flag alone would show no change.
  ++openCount_;
  markDirty(kPropOpen);
}

void FileUpload::close() {
  if (!open_) return;
  open_ = false;
  markDirty(kPropOpen);
}

// Closes before showing the box, so after a refusal further files are ignored until execute()
// opens the dialog again.
void FileUpload::refuse(const std::string& text) {
  close();
  Session* s = session();
  if (!s) return;
  MessageBox box;
  box.kind = BoxKind::Error;
  box.caption = captions().failed;
  box.text = text;
  box.rightToLeft = s->isRightToLeft();
  s->showBox(std::move(box));
}

void FileUpload::writeProps(PropWriter& out, Props mask) const {
  Control::writeProps(out, mask);
  // The limit is written into the "tooLarge" text here, so the browser gets a finished sentence.
  // Caption, filter and limit share one dirty bit because that text depends on the limit.
  if ((mask >> kPropSettings) & 1u) {
    const UploadCaptions c = captions();
    out.text("filter", acceptAttribute());
    out.integer("maxSize", static_cast<long long>(maxSize_));
    std::string json = "{\"title\":" + jsonString(c.title) + ",\"browse\":" + jsonString(c.browse) +
                       ",\"cancel\":" + jsonString(c.cancel) + ",\"noFile\":" + jsonString(c.noFile) +
                       ",\"waiting\":" + jsonString(c.waiting) + ",\"processing\":" + jsonString(c.processing) +
                       ",\"failed\":" + jsonString(c.failed) + ",\"uploading\":" + jsonString(c.uploading) +
                       ",\"tooLarge\":" + jsonString(replaced(c.tooLarge, "%1", std::to_string(maxSize_))) +
                       ",\"wrongType\":" + jsonString(c.wrongType) + "}";
    out.json("captions", json);
  }
  if ((mask >> kPropOpen) & 1u) {
    out.flag("open", open_);
    out.integer("openSeq", openCount_);
  }
}

// event.value carries the file name and event.arg the contents as Base64. The checks run from
// cheap to costly (name, type, size from the length, then decoding), and nothing touches the disk
// until all have passed. Each refusal also closes the dialog.
void FileUpload::handleEvent(const ClientEvent& event) {
  if (!open_) return;  // invariant 1
  if (event.type == "cancel") {
    close();
    return;
  }
  const UploadCaptions c = captions();
  const std::string original = uploadDisplayName(event.value);
  if (original.empty()) return refuse(c.noFile);
  if (!accepts(original)) return refuse(c.wrongType);
  const auto size = base64Size(event.arg);
  if (!size) return refuse(c.failed);
  // Refused before decoding, so an oversized file costs no memory twice.
  if (*size > maxSize_) return refuse(replaced(c.tooLarge, "%1", std::to_string(maxSize_)));
  // Characters outside the alphabet show up only here. The size is tested again on the real bytes,
  // as the earlier figure was computed from the text's length.
  const auto bytes = base64Decode(event.arg);
  if (!bytes || bytes->size() > maxSize_) return refuse(c.failed);

  Session* s = session();
  if (!s) return;
  const fs::path folder = s->cacheFolder() / "uploads";
  fs::create_directories(folder);
  // Replaces whatever mode the folder was created with, leaving access to the owner alone. It runs
  // on every upload, also when the folder already exists.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path file = folder / uploadStoredName(original);
  {
    // The block ends the stream's life before the handlers run, so the file is closed when they
    // copy or move it.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    if (!out) {
      // The error_code form keeps a failed removal from throwing, so the user still gets the
      // refusal box.
      std::error_code ec;
      fs::remove(file, ec);
      return refuse(c.failed);
    }
  }
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  // Closed before the signal, so that a handler may call execute() to ask for another file;
  // closing afterwards would undo that opening.
  close();
  completed_.emit(UploadedFile{file, original, bytes->size()});
}

}  // namespace web
