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
#include "ui/main_form_layout.h"
#include "ui/undo_texts.h"
#include "ui/win32/drop_intake_win32.h"
#include "ui/win32/message_boxes_win32.h"
#include "ui/win32/window_run_view_win32.h"

namespace extchanger {
namespace {

constexpr char kFontFace[] = "MS Sans Serif";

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

int CALLBACK NoteFontFound(const LOGFONTA*, const TEXTMETRICA*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FontInstalled(const char* face) {
  LOGFONTA wanted = {};
  wanted.lfCharSet = DEFAULT_CHARSET;
  lstrcpynA(wanted.lfFaceName, face, LF_FACESIZE);
  bool found = false;
  HDC screen = GetDC(nullptr);
  EnumFontFamiliesExA(screen, &wanted, NoteFontFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

// Whether both captions fit their labels in `font`.
bool CaptionsFit(HFONT font, int dpi) {
  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, font);
  bool fits = true;
  for (const auto& [caption, box] :
       {std::pair{kLabel1Caption, kLabel1Box}, std::pair{kLabel2Caption, kLabel2Box}}) {
    SIZE extent = {};
    GetTextExtentPoint32A(screen, caption, lstrlenA(caption), &extent);
    fits = fits && extent.cx <= Scale(box.width, dpi);
  }
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  return fits;
}

// The form's font at its height for `dpi`; where the system lacks it, the face of its dialogs.
// The labels were laid out for a narrow bitmap face: where the face at hand is wider, its
// characters are narrowed just enough for the captions to fit rather than be cut off.
HFONT FormFont(int dpi) {
  LOGFONTA font = {};
  if (FontInstalled(kFontFace)) {
    lstrcpynA(font.lfFaceName, kFontFace, LF_FACESIZE);
  } else {
    NONCLIENTMETRICSA metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    font = metrics.lfMessageFont;
  }
  // A negative height asks for the characters' height, without the line spacing.
  font.lfHeight = Scale(-kFontPixelHeight, dpi);
  font.lfWidth = 0;
  font.lfWeight = FW_NORMAL;
  font.lfItalic = FALSE;
  font.lfUnderline = FALSE;
  font.lfStrikeOut = FALSE;
  font.lfCharSet = DEFAULT_CHARSET;
  HFONT result = CreateFontIndirectA(&font);
  if (CaptionsFit(result, dpi)) return result;

  HDC screen = GetDC(nullptr);
  HGDIOBJ previous = SelectObject(screen, result);
  TEXTMETRICA metrics = {};
  GetTextMetricsA(screen, &metrics);
  SelectObject(screen, previous);
  ReleaseDC(nullptr, screen);
  for (LONG width = metrics.tmAveCharWidth - 1; width > metrics.tmAveCharWidth / 2; --width) {
    font.lfWidth = width;
    HFONT narrower = CreateFontIndirectA(&font);
    if (CaptionsFit(narrower, dpi)) {
      DeleteObject(result);
      return narrower;
    }
    DeleteObject(narrower);
  }
  return result;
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

HWND NewControl(HWND parent, const char* window_class, const char* text, DWORD style,
                DWORD ex_style, int id) {
  return CreateWindowExA(ex_style, window_class, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                         parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                         reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(parent, GWLP_HINSTANCE)),
                         nullptr);
}

// A tooltip of `owner` showing `text` while the pointer rests on `control`.
void AddHint(HWND owner, HWND control, const char* text) {
  HWND tooltip = CreateWindowExA(
      WS_EX_TOPMOST, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr,
      reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(owner, GWLP_HINSTANCE)), nullptr);
  TTTOOLINFOA tool = {};
  // The size every version of the common controls takes.
  tool.cbSize = TTTOOLINFOA_V2_SIZE;
  tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  tool.hwnd = owner;
  tool.uId = reinterpret_cast<UINT_PTR>(control);
  tool.lpszText = const_cast<char*>(text);
  SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
}

// Gives `control` the name a screen reader announces, for a control whose own text does not say
// what it is and which has no label before it. A system without the accessibility layer leaves
// the control unnamed, which is all a screen reader could have had there anyway.
void SetAccessibleName(HWND control, const char* name) {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IAccPropServices* services = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_IAccPropServices, reinterpret_cast<void**>(&services)))) {
    // The names are ASCII.
    const std::wstring wide(name, name + lstrlenA(name));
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

std::string TextOf(HWND control) {
  const int length = GetWindowTextLengthA(control);
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(control, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

}  // namespace

MainForm::MainForm(RegistryRoot& registry, FileSystem& file_system, std::string title,
                   JournalWriter* journal)
    : title_(std::move(title)), session_(*this, registry, file_system, undo_files_) {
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
  // field, then the output field; the bar, the labels and the button take no focus from the
  // keyboard. Each label comes just before its field, where a screen reader looks for the
  // field's name.
  progress_bar1_ = NewControl(hwnd(), PROGRESS_CLASSA, "", 0, 0, kProgressBar1);
  SendMessageA(progress_bar1_, PBM_SETRANGE32, 0, 100);
  SendMessageA(progress_bar1_, PBM_SETPOS, 0, 0);
  label1_ = NewControl(hwnd(), "STATIC", kLabel1Caption, SS_LEFT | SS_NOPREFIX, 0, kLabel1);
  input_edit_ =
      NewControl(hwnd(), "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kInputEdit);
  label2_ = NewControl(hwnd(), "STATIC", kLabel2Caption, SS_LEFT | SS_NOPREFIX, 0, kLabel2);
  output_edit_ =
      NewControl(hwnd(), "EDIT", "", WS_TABSTOP | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE, kOutputEdit);
  speed_button1_ =
      NewControl(hwnd(), "BUTTON", kSpeedButton1Caption, BS_PUSHBUTTON, 0, kSpeedButton1);
  focus_ = input_edit_;

  // "?" alone tells neither a screen reader's user nor a sighted one what the button does.
  AddHint(hwnd(), speed_button1_, kSpeedButton1Hint);
  SetAccessibleName(speed_button1_, kSpeedButton1AccessibleName);
  SetAccessibleName(progress_bar1_, kProgressBar1AccessibleName);
}

void MainForm::Layout(int dpi) {
  HFONT font = FormFont(dpi);
  for (HWND control : {speed_button1_, label1_, label2_, input_edit_, output_edit_}) {
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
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
  SetWindowTextA(input_edit_, fields.input.c_str());
  SetWindowTextA(output_edit_, fields.output.c_str());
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
  session_.Undo(view);
}

bool MainForm::OnContextMenu(LPARAM screen) {
  POINT at = {GET_X_LPARAM(screen), GET_Y_LPARAM(screen)};
  if (at.x == -1 && at.y == -1) {
    // From the keyboard: at the client area's corner.
    at = POINT{0, 0};
    ClientToScreen(hwnd(), &at);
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
  AppendMenuA(menu, MF_STRING | (item->enabled ? MF_ENABLED : MF_GRAYED), kUndoLastConversionItem,
              item->text.c_str());
  const BOOL chosen =
      TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd(), nullptr);
  DestroyMenu(menu);
  if (chosen == kUndoLastConversionItem) UndoLastConversion();
  return true;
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

void MainForm::RepeatClose() { PostMessageA(hwnd(), WM_CLOSE, 0, 0); }

void MainForm::ShowSaveError(const std::string& message) {
  ShowErrorBox(hwnd(), title_, ErrorBoxText(message));
}

bool MainForm::HandleDialogKeys(MSG* message) {
  return hwnd() != nullptr && ::IsDialogMessageA(hwnd(), message);
}

void MainForm::OnClose() {
  if (session_.RequestClose()) DestroyWindow(hwnd());
}

LRESULT MainForm::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (drop_target_.HandleMessage(message)) return 0;
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wparam) == kSpeedButton1 && HIWORD(wparam) == BN_CLICKED) {
        // A speed button never keeps the focus: the field that had it gets it back.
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
      // The fields answer a right click with their own edit menu and never pass it on.
      if (OnContextMenu(lparam)) return 0;
      break;
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE && focus_ != nullptr) {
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
