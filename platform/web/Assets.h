// The browser runtime's files (platform/web/client), compiled into the program
// at build time (cmake/EmbedFiles.cmake), so a build serves exactly the runtime it
// was built with, wherever it runs from.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace web {

struct EmbeddedAsset {
  std::string_view name;  // file name, e.g. "runtime.js"
  std::string_view data;
};

// The asset of that file name; nullptr when there is none.
const EmbeddedAsset* findAsset(std::string_view name);
// Every asset, sorted by file name.
std::span<const EmbeddedAsset> allAssets();

}  // namespace web
