// The framed box in which everything SWEEPO shows lives, 79 columns wide,
// drawn from the cursor's row downwards.
//
// DrawHeaderBox draws its upper twelve rows (name, description, release tag,
// version, syntax line, and seven framed rows divided into three columns for
// the parameter panel) and takes StartRow and the first PanelOrigin; CloseBox
// draws six framed rows and the bottom line below the panel, takes
// PanelOrigin again and sets the window of the dialogs (columns 1 to 78).
#pragma once

#include <cstdint>
#include <string_view>

// Screen anchors: the row at which the header box began, and the position
// below the header box (later the first framed row of the closed box), the
// anchor of the panel, the dialogs, manual entry and the abort report.
// Written by DrawHeaderBox and CloseBox only.
struct ScreenPosition {
  uint8_t Column;
  uint8_t Row;
};
extern uint8_t StartRow;
extern ScreenPosition PanelOrigin;

// `releaseTag` and `version` are the program's (6 characters each).
void DrawHeaderBox(std::string_view releaseTag, std::string_view version);
void CloseBox();

// Writes `piece` `count` times.
void WriteRepeated(std::string_view piece, int count);
// One framed blank row, "║", 77 blanks, "║", and the box's bottom line; both
// 79 columns.
void WriteFramedBlankRow();
void WriteBottomLine();
