// The heights of the display area the receive modes choose (pixels): the receive controller
// picks an area per mode change (receive/display_area.h), the spectrum display draws into
// this many rows of it.
#pragma once

#include "receive/display_area.h"

namespace kestrix {

inline constexpr int kDisplayHeightButton = 130;  // "TEXT" / "MANUAL" buttons, and at start
inline constexpr int kDisplayHeightMenu = 120;    // Receive > Op Modes menu items
inline constexpr int kDisplayHeightScan = 142;    // Scan mode

constexpr int DisplayHeight(DisplayArea area) {
  switch (area) {
    case DisplayArea::kMenu:
      return kDisplayHeightMenu;
    case DisplayArea::kScan:
      return kDisplayHeightScan;
    case DisplayArea::kButton:
      break;
  }
  return kDisplayHeightButton;
}

}  // namespace kestrix
