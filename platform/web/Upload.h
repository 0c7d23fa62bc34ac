// File upload: a dialog the server opens in the browser; the chosen file
// comes back with an event and lands in a private folder under a name of ours.
//
//   closed --execute()--> open --(file accepted)--> closed, completed(file)
//                           |--(file refused: size, type)--> closed, error box
//                           '--(cancel in the browser)--> closed
//
// Invariants:
//  1. A file is taken only while the dialog is open; a file sent at any other
//     time is refused without effect.
//  2. The size limit and the type filter are checked on the server, whatever
//     the browser checked before sending.
//  3. The stored file lies in the session's private upload folder (inside its
//     cache folder, in a sub-folder the cache URL never serves, removed with
//     the session) under a random name of ours plus the original extension
//     when that is plain letters and digits. The name the browser sent is
//     only reported, as a bare file name, never used as a path.
//  4. The dialog's captions and the refusal texts are the session language's
//     unless the screen sets its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/Control.h"

namespace web {

struct UploadCaptions {
  std::string title;       // also the upload button
  std::string browse;
  std::string cancel;
  std::string noFile;      // "no file chosen"
  std::string waiting;
  std::string processing;
  std::string failed;      // the caption of a refusal
  std::string uploading;
  std::string tooLarge;    // "%1" stands for the limit in bytes
  std::string wrongType;

  // "ar": Arabic; anything else: English.
  static UploadCaptions forLanguage(std::string_view lang);
};

struct UploadedFile {
  std::filesystem::path path;  // our private copy (invariant 3)
  std::string originalName;    // the browser's file name, without folders
  std::uintmax_t size = 0;
};

// The bare file name of what the browser sent: no folders (either slash), no
// control characters.
std::string uploadDisplayName(std::string_view sent);
// Our name for a stored upload: 32 random hex digits, plus "." and the
// lower-cased extension of `originalName` when it is 1..10 letters or digits.
std::string uploadStoredName(std::string_view originalName);

class FileUpload : public Control {
public:
  static constexpr std::uintmax_t kDefaultMaxSize = 10u * 1024 * 1024;

  explicit FileUpload(std::string name);
  const char* typeName() const override { return "upload"; }

  // What the file chooser offers and the server takes: extensions (".mdb"),
  // "image/*" (the common picture types), comma-separated, or the
  // description form "Access files (*.mdb)" / "*.png;*.jpg" whose "*.ext"
  // patterns count. Other MIME types cannot be checked on the server and
  // take nothing. Empty: any file.
  void setFilter(std::string filter);
  const std::string& filter() const { return filter_; }
  // Whether a file of this name passes the filter.
  bool accepts(std::string_view fileName) const;
  void setMaxSize(std::uintmax_t bytes);
  std::uintmax_t maxSize() const { return maxSize_; }
  // Replaces the session language's captions.
  void setCaptions(UploadCaptions captions);
  UploadCaptions captions() const;

  // Opens the dialog in the browser.
  void execute();
  bool isOpen() const { return open_; }

  // A file arrived and was stored (invariant 3). Handlers copy or move it;
  // it is deleted with the session.
  Signal<const UploadedFile&>& completed() { return completed_; }

protected:
  enum : unsigned { kPropSettings = kFirstOwnProp, kPropOpen, kUploadNextProp };
  void writeProps(PropWriter& out, Props mask) const override;
  std::string liveEvents() const override { return "upload,cancel"; }
  bool acceptsEvent(std::string_view type) const override { return type == "upload" || type == "cancel"; }
  void handleEvent(const ClientEvent& event) override;

private:
  void close();
  void refuse(const std::string& text);
  std::vector<std::string> extensions() const;
  // The browser's accept attribute for the filter.
  std::string acceptAttribute() const;

  std::string filter_;
  std::uintmax_t maxSize_ = kDefaultMaxSize;
  std::optional<UploadCaptions> captions_;
  bool open_ = false;
  long long openCount_ = 0;
  Signal<const UploadedFile&> completed_;
};

}  // namespace web
