// The Windows window: its controls laid out from the portable layout at the screen's dpi, its
// font and its names for screen readers, and its messages (drops of both kinds, the context
// menu, the close) turned into calls on the window session, whose runs and undos it shows on its
// bar and in message boxes.
#include "ui/win32/main_form_win32.h"

#include <commctrl.h>
// The accessibility GUIDs are defined here rather than taken from the uuid library, whose object
// holding them also holds some the accessibility library defines: linking both would define
// those twice.
#include <initguid.h>
#include <oleacc.h>
#include <shellapi.h>
#include <windowsx.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/program_texts.h"
#include "core/wide_text_win32.h"
#include "ui/main_form_layout.h"
#include "ui/undo_texts.h"
#include "ui/win32/drop_intake_win32.h"
#include "ui/win32/message_boxes_win32.h"
#include "ui/win32/window_run_view_win32.h"

namespace extchanger {
namespace {

// Whether a WM_CONTEXTMENU came from the keyboard (Shift+F10, the Menu key) rather than a click.
bool FromKeyboard(POINT screen) { return screen.x == -1 && screen.y == -1; }

// The commands of a field's menu besides the undo of a run: those of the system's own edit
// menu, each done by the message the field's own menu sends.
enum FieldMenuItem : int {
  kFieldUndo = 120,
  kFieldCut,
  kFieldCopy,
  kFieldPaste,
  kFieldDelete,
  kFieldSelectAll,
};

// The system's edit menu for `field`, its items enabled as the system's are.
void AppendEditItems(HMENU menu, HWND field) {
  DWORD start = 0;
  DWORD end = 0;
  SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const bool selected = start != end;
  const auto length = static_cast<DWORD>(GetWindowTextLengthW(field));
  const auto add = [menu](int id, const wchar_t* text, bool enabled) {
    AppendMenuW(menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), static_cast<UINT_PTR>(id),
                text);
  };
  add(kFieldUndo, L"&Undo", SendMessageW(field, EM_CANUNDO, 0, 0) != 0);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  add(kFieldCut, L"Cu&t", selected);
  add(kFieldCopy, L"&Copy", selected);
  add(kFieldPaste, L"&Paste", IsClipboardFormatAvailable(CF_UNICODETEXT) != 0);
  add(kFieldDelete, L"&Delete", selected);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  add(kFieldSelectAll, L"Select &All", length > 0 && !(start == 0 && end == length));
}

void AppendUndoItem(HMENU menu, const UndoMenuItem& item) {
  AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), kUndoLastConversionItem,
              WideFromUtf8(item.text).c_str());
}

void RunEditCommand(HWND field, int item) {
  switch (item) {
    case kFieldUndo:
      SendMessageW(field, EM_UNDO, 0, 0);
      break;
    case kFieldCut:
      SendMessageW(field, WM_CUT, 0, 0);
      break;
    case kFieldCopy:
      SendMessageW(field, WM_COPY, 0, 0);
      break;
    case kFieldPaste:
      SendMessageW(field, WM_PASTE, 0, 0);
      break;
    case kFieldDelete:
      SendMessageW(field, WM_CLEAR, 0, 0);
      break;
    case kFieldSelectAll:
      SendMessageW(field, EM_SETSEL, 0, -1);
      break;
    default:
      break;
  }
}

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE;

// The layout is in pixels at 96 dpi, scaled to the screen's.
int Scale(int pixels, int dpi) { return MulDiv(pixels, dpi, kDesignDpi); }

int ScreenDpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

// The smallest the form's text is drawn at, in pixels at 96 dpi: below it, letters blur.
constexpr int kSmallestFontPixelHeight = 9;

// Whether both captions fit their labels in `font`: as wide as they are, and a line high, since a
// label cuts off what reaches below it (the descenders of a face with tall lines, as the
// Japanese ones have).
bool CaptionsFit(HFONT font, int dpi) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, font);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(screen, &metrics);
  bool fits = true;
  for (const auto& [caption, box] :
       {std::pair{kLabel1Caption, kLabel1Box}, std::pair{kLabel2Caption, kLabel2Box}}) {
    const std::wstring text = WideFromUtf8(caption);
    SIZE extent = {};
    GetTextExtentPoint32W(screen, text.c_str(), static_cast<int>(text.size()), &extent);
    fits = fits && extent.cx <= Scale(box.width, dpi) && metrics.tmHeight <= Scale(box.height, dpi);
  }
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return fits;
}

// The face the system draws its message boxes in, at the form's height for `dpi`. That face is
// the one the system picked for its own locale, so it has the glyphs of the locale's script and
// is linked to faces for the others; a face named here could lack them or be replaced by a
// stand-in. Its letters keep their proportions: where the captions would not fit their labels,
// in width or in line height, the whole face gets smaller, down to the smallest size still
// legible.
HFONT FormFont(int dpi) {
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  LOGFONTW font = {};
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
    font = metrics.lfMessageFont;
  font.lfWidth = 0;
  font.lfWeight = FW_NORMAL;
  font.lfItalic = FALSE;
  font.lfUnderline = FALSE;
  font.lfStrikeOut = FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  // A negative height asks for the characters' height, without the line spacing.
  for (int height = kFontPixelHeight;; --height) {
    font.lfHeight = Scale(-height, dpi);
    HFONT result = CreateFontIndirectW(&font);
    if (height <= kSmallestFontPixelHeight || CaptionsFit(result, dpi)) return result;
    DeleteObject(result);
  }
}

// Restore, Size, Minimise, Maximise, the task list and the separators go; Move and Close stay.
void CutSystemMenu(HWND window) {
  HMENU menu = GetSystemMenu(window, FALSE);
  if (menu == nullptr) return;
  for (int position = GetMenuItemCount(menu) - 1; position >= 0; --position) {
    const UINT id = GetMenuItemID(menu, position);
    if (id != SC_MOVE && id != SC_CLOSE)
      DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
  }
}

HINSTANCE InstanceOf(HWND window) {
  return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE));
}

// A control of the system's Unicode `window_class` showing `text` (UTF-8).
HWND NewControl(HWND parent, const wchar_t* window_class, const char* text, DWORD style,
                DWORD ex_style, int id) {
  return CreateWindowExW(
      ex_style, window_class, WideFromUtf8(text).c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
      parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), InstanceOf(parent), nullptr);
}

// A tooltip of `owner` showing `text` while the pointer rests on `control`.
void AddHint(HWND owner, HWND control, const char* text) {
  HWND tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner,
                                 nullptr, InstanceOf(owner), nullptr);
  std::wstring wide = WideFromUtf8(text);
  TTTOOLINFOW tool = {};
  // The size every version of the common controls takes.
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = wide.data();
  SendMessageW(tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

// Gives `control` the name a screen reader announces, for a control whose own text does not say
// what it is and which has no label before it. A system without the accessibility layer leaves
// the control unnamed, which is all a screen reader could have had there anyway.
void SetAccessibleName(HWND control, const char* name) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IAccPropServices* services = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
    const std::wstring wide = WideFromUtf8(name);
    services->SetHwndPropStr(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                             PROPID_ACC_NAME, wide.c_str());
    services->Release();
  }
  if (SUCCEEDED(com)) CoUninitialize();
}

void Place(HWND control, const LayoutBox& box, int dpi) {
  MoveWindow(control, Scale(box.left, dpi), Scale(box.top, dpi), Scale(box.width, dpi),
             Scale(box.height, dpi), TRUE);
}

// The control's text in UTF-8.
std::string TextOf(HWND control) {
  const int length = GetWindowTextLengthW(control);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return Utf8FromWide(text);
}

}  // namespace

MainForm::MainForm(RegistryRoot& registry, FileSystem& file_system, std::string title,
                   JournalWriter* journal)
    : MainForm(registry, file_system, system_undo_files_, std::move(title), journal) {}

MainForm::MainForm(RegistryRoot& registry, FileSystem& file_system, UndoFileSystem& undo_files,
                   std::string title, JournalWriter* journal)
    : title_(std::move(title)), session_(*this, registry, file_system, undo_files) {
  session_.set_journal(journal);
  session_.set_menu_entry(kStartMenuEntry);
}

MainForm::~MainForm() {
  if (font_ != nullptr) DeleteObject(font_);
}

bool MainForm::Create(HINSTANCE instance) {
  const INITCOMMONCONTROLSEX controls = {sizeof(INITCOMMONCONTROLSEX),
                                         ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  if (!application_.Create(instance, title_)) return false;

  const int dpi = ScreenDpi();
  RECT frame = {0, 0, Scale(kClientSize.width, dpi), Scale(kClientSize.height, dpi)};
  AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
  if (!CreateBase(instance, nullptr, kExStyle, kStyle, kWindowCaption,
                  Scale(kWindowPosition.x, dpi), Scale(kWindowPosition.y, dpi),
                  frame.right - frame.left, frame.bottom - frame.top, application_.hwnd())) {
    return false;
  }
  CutSystemMenu(hwnd());
  CreateControls();
  Layout(dpi);
  SetFields(ExtensionFields{});
  return true;
}

void MainForm::CreateControls() {
  // Creation order is the z-order. The dialog keys follow it from tab stop to tab stop: the input
  // field, the output field, then the "?" button; the bar and the labels take no focus. Each label
  // comes just before its field, where a screen reader looks for the field's name.
  progress_bar1_ = NewControl(hwnd(), PROGRESS_CLASSW, "", 0, 0, kProgressBar1);
  SendMessageW(progress_bar1_, PBM_SETRANGE32, 0, 100);
  SendMessageW(progress_bar1_, PBM_SETPOS, 0, 0);
  label1_ = NewControl(hwnd(), WC_STATICW, kLabel1Caption, SS_LEFT | SS_NOPREFIX, 0, kLabel1);
  input_edit_ =
      NewControl(hwnd(), WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kInputEdit);
  label2_ = NewControl(hwnd(), WC_STATICW, kLabel2Caption, SS_LEFT | SS_NOPREFIX, 0, kLabel2);
  output_edit_ =
      NewControl(hwnd(), WC_EDITW, "", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kOutputEdit);
  speed_button1_ = NewControl(hwnd(), WC_BUTTONW, kSpeedButton1Caption, WS_TABSTOP | BS_PUSHBUTTON,
                              0, kSpeedButton1);
  focus_ = input_edit_;
  // The fields' own menu would leave out the undo; theirs is the form's.
  for (HWND field : {input_edit_, output_edit_})
    SetWindowSubclass(field, FieldProc, 0, reinterpret_cast<DWORD_PTR>(this));

  // "?" alone tells neither a screen reader's user nor a sighted one what the button does.
  AddHint(hwnd(), speed_button1_, kSpeedButton1Hint);
  SetAccessibleName(speed_button1_, kSpeedButton1AccessibleName);
  SetAccessibleName(progress_bar1_, kProgressBar1AccessibleName);
}

void MainForm::Layout(int dpi) {
  HFONT font = FormFont(dpi);
  for (HWND control : {speed_button1_, label1_, label2_, input_edit_, output_edit_}) {
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  if (font_ != nullptr) DeleteObject(font_);
  font_ = font;

  Place(speed_button1_, kSpeedButton1Box, dpi);
  Place(label1_, kLabel1Box, dpi);
  Place(label2_, kLabel2Box, dpi);
  Place(input_edit_, kInputEditBox, dpi);
  Place(output_edit_, kOutputEditBox, dpi);
  RECT client;
  GetClientRect(hwnd(), &client);
  // The bar spans the client area's bottom edge.
  const int bar_height = Scale(kProgressBar1Box.height, dpi);
  MoveWindow(progress_bar1_, 0, client.bottom - bar_height, client.right, bar_height, TRUE);
}

void MainForm::AcceptDrops() {
  DragAcceptFiles(hwnd(), TRUE);
  drop_target_.Register(hwnd());
}

void MainForm::Show(int show_command) {
  application_.Show(hwnd(), show_command,
                    show_command == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
}

ExtensionFields MainForm::Fields() const {
  return ExtensionFields{TextOf(input_edit_), TextOf(output_edit_)};
}

void MainForm::SetFields(const ExtensionFields& fields) {
  SetWindowTextW(input_edit_, WideFromUtf8(fields.input).c_str());
  SetWindowTextW(output_edit_, WideFromUtf8(fields.output).c_str());
}

void MainForm::SpeedButton1Click() {
  MessageBoxRunView(hwnd(), title_).ShowMessage(DescriptionText());
}

void MainForm::ProcessStringList(const PathList& paths) {
  MessageBoxRunView dialogs(hwnd(), title_);
  dialogs.set_undo_hint(session_.journal(), kWindowUndoHint);
  WindowRunView view(progress_bar1_, dialogs);
  view.set_on_stop_key([this] { session_.RequestStop(); });
  session_.Run(paths, view);
}

void MainForm::UndoLastConversion() {
  MessageBoxRunView dialogs(hwnd(), title_);
  WindowRunView view(progress_bar1_, dialogs);
  view.set_on_stop_key([this] { session_.RequestStop(); });
  session_.Undo(view);
}

bool MainForm::OnContextMenu(LPARAM screen) {
  POINT at = {GET_X_LPARAM(screen), GET_Y_LPARAM(screen)};
  if (FromKeyboard(at)) {
    at = KeyboardMenuPoint(GetFocus());
  } else {
    POINT client = at;
    ScreenToClient(hwnd(), &client);
    RECT area;
    GetClientRect(hwnd(), &area);
    if (!PtInRect(&area, client)) return false;
  }
  const std::optional<UndoMenuItem> item = session_.UndoMenu();
  if (!item) return true;
  HMENU menu = CreatePopupMenu();
  AppendUndoItem(menu, *item);
  const int chosen = ShowMenu(menu, at);
  DestroyMenu(menu);
  if (chosen == kUndoLastConversionItem) UndoLastConversion();
  return true;
}

void MainForm::OnFieldContextMenu(HWND field, LPARAM screen) {
  // The menu works on the field it opened over, which the keys then go to, as in the system's own
  // edit menu.
  SetFocus(field);
  POINT at = {GET_X_LPARAM(screen), GET_Y_LPARAM(screen)};
  if (FromKeyboard(at)) at = KeyboardMenuPoint(field);
  HMENU menu = CreatePopupMenu();
  AppendEditItems(menu, field);
  if (const std::optional<UndoMenuItem> item = session_.UndoMenu()) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendUndoItem(menu, *item);
  }
  const int chosen = ShowMenu(menu, at);
  DestroyMenu(menu);
  if (chosen == kUndoLastConversionItem) {
    UndoLastConversion();
  } else if (chosen != 0) {
    RunEditCommand(field, chosen);
  }
}

int MainForm::ShowMenu(HMENU menu, POINT screen) {
  return static_cast<int>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, screen.x, screen.y,
                                         0, hwnd(), nullptr));
}

POINT MainForm::KeyboardMenuPoint(HWND control) const {
  POINT at = {0, 0};
  if (control != nullptr && IsChild(hwnd(), control)) {
    RECT box;
    GetWindowRect(control, &box);
    return POINT{box.left, box.bottom};
  }
  ClientToScreen(hwnd(), &at);
  return at;
}

LRESULT CALLBACK MainForm::FieldProc(HWND field, UINT message, WPARAM wparam, LPARAM lparam,
                                     UINT_PTR /*id*/, DWORD_PTR form) {
  switch (message) {
    case WM_CONTEXTMENU:
      reinterpret_cast<MainForm*>(form)->OnFieldContextMenu(field, lparam);
      return 0;
    case WM_NCDESTROY:
      RemoveWindowSubclass(field, FieldProc, 0);
      break;
    default:
      break;
  }
  return DefSubclassProc(field, message, wparam, lparam);
}

void MainForm::WMDropFiles(HDROP drop) {
  // A drop that arrives while a box of a run is open is let go; the run under way keeps going.
  if (!session_.TakesDrops()) {
    DragFinish(drop);
    return;
  }
  RunDroppedPaths(TakeDroppedPaths(drop));
}

void MainForm::RunDroppedPaths(const PathList& paths) {
  if (!session_.BeginDrop(paths)) return;
  // The drag ended in another program, which still has the keyboard. Coming to the front lets
  // messages through; the session holds a second drop or a close back as during the run.
  application_.ComeToFront();
  ProcessStringList(paths);
}

void MainForm::RepeatClose() { PostMessageW(hwnd(), WM_CLOSE, 0, 0); }

void MainForm::ShowSaveError(const std::string& message) {
  ShowErrorBox(hwnd(), title_, ErrorBoxText(message));
}

bool MainForm::HandleDialogKeys(MSG* message) {
  if (hwnd() == nullptr) return false;
  if (HandleWindowKey(*message)) return true;
  if (!::IsDialogMessageW(hwnd(), message)) return false;
  // A key that moved the focus (Tab) chose the control to come back to; a click does not, so
  // that a click on the button leaves the focus where the keyboard had it.
  if (message->message == WM_KEYDOWN) NoteFocus();
  return true;
}

void MainForm::NoteFocus() {
  HWND focused = GetFocus();
  if (focused != nullptr && IsChild(hwnd(), focused)) focus_ = focused;
}

bool MainForm::HandleWindowKey(const MSG& message) {
  if (message.hwnd != hwnd() && !IsChild(hwnd(), message.hwnd)) return false;
  // F1 is the window's help key: the description the "?" button shows. The context menu keys
  // (Shift+F10, the Menu key) reach the control with the focus by themselves and open its menu,
  // which holds the undo in every case.
  if (message.message == WM_KEYDOWN && message.wParam == VK_F1) {
    SpeedButton1Click();
    return true;
  }
  return false;
}

void MainForm::OnClose() {
  if (session_.RequestClose()) DestroyWindow(hwnd());
}

LRESULT MainForm::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (drop_target_.HandleMessage(message)) return 0;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kSpeedButton1 && HIWORD(wparam) == BN_CLICKED) {
        // A click never leaves the focus on the button: the control the keyboard last chose gets
        // it back, the button itself when Tab brought the focus there.
        SetFocus(focus_);
        SpeedButton1Click();
      } else if (HIWORD(wparam) == EN_SETFOCUS) {
        focus_ = reinterpret_cast<HWND>(lparam);
      }
      // Enter and Esc arrive as IDOK and IDCANCEL from the dialog keys; this form ignores them.
      return 0;
    case WM_DROPFILES:
      WMDropFiles(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_CONTEXTMENU:
      // The fields open their own menu, the edit menu with the undo, and never pass it on.
      if (OnContextMenu(lparam)) return 0;
      break;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        // A box or another program takes over: the control that has the focus gets it back.
        NoteFocus();
      } else if (focus_ != nullptr) {
        SetFocus(focus_);
        return 0;
      }
      break;
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd(), nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      Layout(HIWORD(wparam));
      return 0;
    }
    case WM_DESTROY:
      drop_target_.Revoke();
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefaultHandling(message, wparam, lparam);
}

}  // namespace extchanger
