// A file manager's drag, for the tests: a window that, once the left button goes down in it,
// drags the files named on its command line (CF_HDROP, copy, move or link allowed) with
// DoDragDrop, as file managers do. When the drag is over it answers the Confirm box of the
// program it dropped on with ANSWER and prints what happened:
//   effect N            the effect the target reported (1 copy, 2 move, 4 link, 0 none)
//   box CAPTION: TEXT   each box that came up within a second of the one before, in order
// With "none" it answers nothing and looks for no box (a benchmark that answers by the keyboard
// wants no program polling beside the run it times): it prints the effect and stays open until
// its window is closed.
//
//   drag_source ok|cancel|none PATH...
#include <ole2.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/box_helper_win32.h"
#include "testing/file_list_data_win32.h"

namespace {

using extchanger::testing::BoxContents;

// The drag follows the left button: it drops where the button is let go; Esc cancels.
class ButtonSource final : public IDropSource {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, IID_IDropSource)) {
      *object = static_cast<IDropSource*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE QueryContinueDrag(BOOL escape, DWORD keys) override {
    if (escape) return DRAGDROP_S_CANCEL;
    if ((keys & MK_LBUTTON) == 0) return DRAGDROP_S_DROP;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GiveFeedback(DWORD) override { return DRAGDROP_S_USEDEFAULTCURSORS; }
};

std::vector<std::string> g_paths;
int g_answer = IDOK;  // 0: answer no box

// Answers the boxes that come up after the drop, the Confirm box with the answer and any
// later one with OK, and prints each.
void AnswerBoxes() {
  DWORD wait_ms = 20000;  // the first box may take the count pass
  while (true) {
    HWND box = nullptr;
    for (DWORD waited = 0; box == nullptr && waited < wait_ms; waited += 20) {
      box = FindWindowA("#32770", nullptr);
      if (box != nullptr && !IsWindowVisible(box)) box = nullptr;
      if (box == nullptr) Sleep(20);
    }
    if (box == nullptr) return;
    const BoxContents contents = extchanger::testing::ReadBox(box);
    std::printf("box %s: %s\n", contents.caption.c_str(), contents.text.c_str());
    std::fflush(stdout);
    extchanger::testing::PressButton(box, contents.caption == "Confirm" ? g_answer : IDOK);
    while (IsWindow(box) && IsWindowVisible(box)) Sleep(10);
    wait_ms = 1000;
  }
}

LRESULT CALLBACK SourceProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_LBUTTONDOWN) {
    IDataObject* data = extchanger::testing::NewFileListData(g_paths, false);
    ButtonSource source;
    DWORD effect = DROPEFFECT_NONE;
    DoDragDrop(data, &source, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK, &effect);
    data->Release();
    std::printf("effect %lu\n", static_cast<unsigned long>(effect));
    std::fflush(stdout);
    if (g_answer == 0) return 0;
    AnswerBoxes();
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: drag_source ok|cancel|none PATH...\n");
    return 2;
  }
  const std::string answer = argv[1];
  g_answer = answer == "cancel" ? IDCANCEL : answer == "none" ? 0 : IDOK;
  g_paths.assign(argv + 2, argv + argc);
  OleInitialize(nullptr);
  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = SourceProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  window_class.lpszClassName = "DragSource";
  RegisterClassA(&window_class);
  HWND window =
      CreateWindowExA(0, "DragSource", "Drag source", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 100,
                      300, 300, nullptr, nullptr, window_class.hInstance, nullptr);
  if (window == nullptr) return 1;
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  OleUninitialize();
  return 0;
}
