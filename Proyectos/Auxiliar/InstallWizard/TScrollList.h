#pragma once
// The scrolling check-box list of the device page: one page of rows at a time
// in a panel whose scroll bar chooses the page. GUI thread only. The list asks
// its owner for the first row shown, whether a row's device is selected and
// the page whose font the boxes take.
#include "DString.h"
#include "TDataElements.h"
#include "TSizeIG.h"
#include "Vectores.h"

class TCheckBox;
class TManagerDevices;
class TObject;
class TPanel;
struct TPoint;

class TScrollList {
 public:
  // Fills the panel with the check boxes of one page of rows: the page starts
  // at the multiple of 6 at or below the scroll bar's position and shows 7 rows
  // (a page's last row is the next page's first), the first at y and each next
  // 22 pixels lower. With more than 6 rows the scroll bar is shown. Always true.
  bool Show_Contents_ScrollWindow(TFuncGetElements provider, TDataElements* data, TPanel* panel,
                                  VectorS<TCheckBox*>& boxes, int y, int tag);
  // The position of the panel's scroll bar; 0 without one.
  static int Get_Position_ScrollWindow(TPanel* panel);
  // Index among the panel's controls of the first one named "m_scrollbar"; -1 when none.
  static int findScrollbars(TPanel* panel);
  // Empties the list, destroys what the panel owns (its check boxes) and puts
  // the panel's scroll bar back at 0.
  static void Clean_Contents_ScrollWindow(TPanel* panel, VectorS<TCheckBox*>& boxes);
  // Shows the panel's scroll bar for count rows (0 .. count - 1, a page of 7)
  // at the position; the three ints are not read.
  static void setScrollbars(TPanel* panel, int unused1, int unused2, int unused3, int count, int position);
  // A hidden, disabled check box in the panel, ticked as the device record at
  // index is selected, that reports its clicks to the device page.
  TCheckBox* createCheckBox(TPanel* parent, int tag, const char* caption, const TPoint& position, const TSizeIG& size,
                            int index);
  // Enabled and shown, or neither.
  static void enableCheckBox(TCheckBox* box, bool flag);
  // The click handler of every device check box: goes to the device page.
  static void OnCheckBoxDevicesClick(TObject* sender);
  // A list is being filled: its scroll bar's change events are its own.
  bool FillingScrollWindow() const { return m_fillingScrollWindow; }

 protected:
  TScrollList() = default;
  ~TScrollList() = default;
  TScrollList(const TScrollList&) = delete;
  TScrollList& operator=(const TScrollList&) = delete;

  // The first row the list shows (a multiple of the page step).
  virtual int& ScrollListFirstRow() = 0;
  // The device record at index exists and is selected.
  virtual bool ScrollListRowSelected(int index) const = 0;
  // The device page whose font the boxes take; null without one.
  virtual TManagerDevices* ScrollListPage() const = 0;

 private:
  bool m_fillingScrollWindow = false;
};
