#include "TScrollList.h"

#include "Controls/Controls.h"
#include "TLabelWrap.h"
#include "TManagerDevices.h"
#include "WizardTrace.h"

namespace {

using wizard_trace::Trace;

// Rows of one page: its first row and the six that follow (the page step is 6,
// so the last row of a page is the first of the next).
constexpr int kPageStep = 6;
constexpr int kRowsShown = 7;
constexpr int kRowHeight = 22;

TScrollBar* ScrollBarOf(TPanel* panel) {
  const int i = TScrollList::findScrollbars(panel);
  return i < 0 ? nullptr : dynamic_cast<TScrollBar*>(panel->Controls(i));
}

}  // namespace

int TScrollList::findScrollbars(TPanel* panel) {
  if (panel == nullptr) return -1;
  for (int i = 0; i < panel->ControlCount(); ++i) {
    TControl* c = panel->Controls(i);
    if (c != nullptr && DString(c->Name()) == "m_scrollbar") return i;
  }
  return -1;
}

int TScrollList::Get_Position_ScrollWindow(TPanel* panel) {
  TScrollBar* bar = ScrollBarOf(panel);
  const int pos = bar != nullptr ? bar->Position() : 0;
  DString t("TManagerUtils::Get_Position_ScrollWindow()");
  t += " . pos scrollbar=";
  t << static_cast<int32_t>(pos);
  Trace(t);
  return pos;
}

void TScrollList::Clean_Contents_ScrollWindow(TPanel* panel, VectorS<TCheckBox*>& boxes) {
  boxes.Vacia();
  if (panel == nullptr) return;
  // The panel owns only the boxes it was given; the scroll bar is the window's.
  panel->DestroyComponents();
  if (TScrollBar* bar = ScrollBarOf(panel)) bar->SetPosition(0);
}

void TScrollList::setScrollbars(TPanel* panel, int, int, int, int count, int position) {
  TScrollBar* bar = ScrollBarOf(panel);
  if (bar == nullptr) return;
  bar->SetVisible(true);
  bar->SetLargeChange(kRowsShown);
  bar->SetParams(position, 0, count - 1);
}

void TScrollList::enableCheckBox(TCheckBox* box, bool flag) {
  if (box == nullptr) return;
  box->SetEnabled(flag);
  box->SetVisible(flag);
}

void TScrollList::OnCheckBoxDevicesClick(TObject* sender) {
  // Through the published controller: a box left in its panel after the
  // controller went reaches nothing.
  if (g_manager_devices != nullptr) g_manager_devices->OnCheckBoxDevicesClick(sender);
}

TCheckBox* TScrollList::createCheckBox(TPanel* parent, int tag, const char* caption, const TPoint& position,
                                       const TSizeIG& size, int index) {
  auto* box = new TCheckBox(parent);
  box->SetParent(parent);
  box->SetCaption(caption != nullptr ? caption : "");
  box->SetHeight(size.cy);
  box->SetTop(position.Y);
  box->SetLeft(position.X);
  box->SetWidth(size.cx);
  box->SetTag(tag);
  TManagerDevices* devices = ScrollListPage();
  if (devices != nullptr && devices->getFont() != nullptr) box->SetFont(*devices->getFont());
  box->SetEnabled(false);
  box->SetVisible(false);
  box->SetChecked(ScrollListRowSelected(index));
  box->OnClick = [](TObject* sender) { TScrollList::OnCheckBoxDevicesClick(sender); };
  return box;
}

bool TScrollList::Show_Contents_ScrollWindow(TFuncGetElements provider, TDataElements* data, TPanel* panel,
                                             VectorS<TCheckBox*>& boxes, int y, int tag) {
  const int p = Get_Position_ScrollWindow(panel);
  int& first = ScrollListFirstRow();
  first = p / kPageStep * kPageStep;
  // The scroll bar's own change events (the reset below, the new position) must
  // not fill the panel a second time inside this fill.
  const bool outer = !m_fillingScrollWindow;
  m_fillingScrollWindow = true;
  Clean_Contents_ScrollWindow(panel, boxes);
  DString text;
  if (provider != nullptr && data != nullptr) provider(data, text);
  const int rows = data != nullptr ? data->elements.Numero() : 0;
  // A page that starts past the last row (the list got shorter since the user
  // scrolled) would show nothing: the last page that holds rows is shown.
  if (first >= rows) first = rows > 0 ? (rows - 1) / kPageStep * kPageStep : 0;
  if (rows > kPageStep) setScrollbars(panel, -1, 22, -1, rows, first);
  if (panel != nullptr) panel->Show();
  int top = y;
  for (int r = first; r < rows && r <= first + kPageStep && panel != nullptr; ++r) {
    DString t("TManagerUtils::Show_Contents_ScrollWindow()");
    t += " . add device to panel pos=";
    t << static_cast<int32_t>(r);
    Trace(t);
    const char* name = data->elements.Existe(r) ? data->elements[r].name.c_str() : "";
    TCheckBox* box = createCheckBox(panel, tag, name, TPoint{40, top}, TSizeIG(580, 30), r);
    top += kRowHeight;
    TLabelWrap::SetTextBold(box);
    enableCheckBox(box, true);
    boxes.Anyade(box, -1);
  }
  if (outer) m_fillingScrollWindow = false;
  return true;
}
