// Which display area a receive mode chose: the mode's setup differs by how the mode was
// chosen (a button, the Op Modes menu, Scan). The display turns it into pixels
// (display/display_heights.h).
#pragma once

namespace kestrix {

enum class DisplayArea {
  kButton,  // "TEXT" / "MANUAL" buttons, and at start
  kMenu,    // Receive > Op Modes menu items
  kScan,    // Scan mode
};

}  // namespace kestrix
