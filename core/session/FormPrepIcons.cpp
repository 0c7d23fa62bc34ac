// Our icon set for the standard buttons (see SpeedButtonImageName): small
// 16x16 SVG drawings, sent inline with the button. "First" and "Prev" point
// left, "Last" and "Next" right; right-to-left forms swap them by name.
#include <array>
#include <string_view>
#include <utility>

namespace {

// Holds the button drawings as constant text and finds one by its image name. Each table entry
// pairs a name with a complete SVG document, which the macro builds at compile time by joining
// string literals, so its argument must be a literal too. The lookup at the end is the only way in
// from outside, and it changes nothing.
#define TX_SVG(body) \
  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">" body "</svg>"

// The array size is written out, so adding an entry means raising it as well. The arrows are
// mirror images within the 16-unit width: the tip of "Prev" is at x = 3 and that of "Next" at 4 +
// 9 = 13.
constexpr std::array<std::pair<std::string_view, std::string_view>, 15> kIcons{{
    {"add", TX_SVG("<path d=\"M7 2h2v5h5v2H9v5H7V9H2V7h5z\" fill=\"#2e7d32\"/>")},
    {"OK2", TX_SVG("<path d=\"M2 8.5l1.5-1.5L6.5 10l6-6L14 5.5 6.5 13z\" fill=\"#2e7d32\"/>")},
    {"Delete2", TX_SVG("<path d=\"M3.5 2L8 6.5 12.5 2 14 3.5 9.5 8l4.5 4.5-1.5 1.5L8 9.5 3.5 14 2 12.5 6.5 8 2 3.5z\" "
                       "fill=\"#c62828\"/>")},
    {"cancel", TX_SVG("<circle cx=\"8\" cy=\"8\" r=\"6\" fill=\"none\" stroke=\"#c62828\" stroke-width=\"2\"/>"
                      "<path d=\"M4 12L12 4\" stroke=\"#c62828\" stroke-width=\"2\"/>")},
    {"save", TX_SVG("<path d=\"M2 2h10l2 2v10H2z\" fill=\"#1565c0\"/><path d=\"M4 2h7v4H4z\" fill=\"#e3f2fd\"/>"
                    "<path d=\"M4 9h8v5H4z\" fill=\"#fff\"/>")},
    {"Exit", TX_SVG("<path d=\"M2 2h7v3H8V3H3v10h5v-2h1v3H2z\" fill=\"#455a64\"/>"
                    "<path d=\"M7 7h4V5l3 3-3 3V9H7z\" fill=\"#c62828\"/>")},
    {"Edit", TX_SVG("<path d=\"M11 2l3 3-8 8H3v-3z\" fill=\"#ef6c00\"/><path d=\"M2 14h12v1H2z\" fill=\"#455a64\"/>")},
    {"Search", TX_SVG("<circle cx=\"6.5\" cy=\"6.5\" r=\"4\" fill=\"none\" stroke=\"#1565c0\" stroke-width=\"2\"/>"
                      "<path d=\"M9.5 9.5L14 14\" stroke=\"#455a64\" stroke-width=\"2.5\"/>")},
    {"Print", TX_SVG("<path d=\"M4 1h8v4H4z\" fill=\"#90a4ae\"/><path d=\"M1 5h14v7h-2v-2H3v2H1z\" fill=\"#455a64\"/>"
                     "<path d=\"M4 10h8v5H4z\" fill=\"#fff\" stroke=\"#455a64\"/>")},
    {"Refresh", TX_SVG("<path d=\"M13 8a5 5 0 1 1-1.5-3.5\" fill=\"none\" stroke=\"#2e7d32\" stroke-width=\"2\"/>"
                       "<path d=\"M10 1h5v5z\" fill=\"#2e7d32\"/>")},
    {"First", TX_SVG("<path d=\"M2 2h2v12H2z\" fill=\"#1565c0\"/><path d=\"M14 2v12L5 8z\" fill=\"#1565c0\"/>")},
    {"Prev", TX_SVG("<path d=\"M12 2v12L3 8z\" fill=\"#1565c0\"/>")},
    {"Next", TX_SVG("<path d=\"M4 2v12l9-6z\" fill=\"#1565c0\"/>")},
    {"Last", TX_SVG("<path d=\"M2 2v12l9-6z\" fill=\"#1565c0\"/><path d=\"M12 2h2v12h-2z\" fill=\"#1565c0\"/>")},
    {"select", TX_SVG("<path d=\"M3 2l10 6-4 1 2.5 4.5-1.5 1L7.5 10 4 13z\" fill=\"#455a64\"/>")},
}};

#undef TX_SVG

}  // namespace

// The returned view points at a string literal, so it stays valid for the whole run and needs no
// copy.
std::string_view SpeedButtonIconSvg(std::string_view imageName) {
  // Names are compared with regard to case: "First" is found, "first" is not.
  for (const auto& [name, svg] : kIcons)
    if (name == imageName) return svg;
  // An empty view tells the caller that the set has no such name.
  return {};
}
