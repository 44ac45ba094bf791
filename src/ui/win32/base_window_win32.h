#pragma once

#include <windows.h>

#include <string>

#include "core/wide_text_win32.h"

namespace extchanger {

// A window whose messages go to an object of class T: the object is handed to CreateWindowExW
// and kept in the window's user data from WM_NCCREATE on, so T::HandleMessage sees every message
// but the few that come before it. T provides `static const wchar_t* ClassName()` and
// `LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam)`.
// The class is a Unicode one: its windows and the controls on them take and give every script
// in UTF-16, whatever the system's code page; the UTF-8 of the program is converted at the call.
template <typename T>
class BaseWindow {
 public:
  BaseWindow() = default;
  BaseWindow(const BaseWindow&) = delete;
  BaseWindow& operator=(const BaseWindow&) = delete;

  // The window, or null before Create and after its destruction.
  HWND hwnd() const { return hwnd_; }

 protected:
  // The object is half gone by now, so the window's last messages go to the default handling.
  ~BaseWindow() {
    if (hwnd_ == nullptr) return;
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }

  // Registers the class on first use (with `icon` and the dialog face colour) and creates the
  // window with `caption` (UTF-8). False when either fails.
  bool CreateBase(HINSTANCE instance, HICON icon, DWORD ex_style, DWORD style,
                  const std::string& caption, int x, int y, int width, int height, HWND owner) {
    WNDCLASSEXW window_class = {};
    if (!GetClassInfoExW(instance, T::ClassName(), &window_class)) {
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = WindowProc;
      window_class.hInstance = instance;
      window_class.hIcon = icon;
      window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
      window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      window_class.lpszClassName = T::ClassName();
      if (RegisterClassExW(&window_class) == 0) return false;
    }
    CreateWindowExW(ex_style, T::ClassName(), WideFromUtf8(caption).c_str(), style, x, y, width,
                    height, owner, nullptr, instance, static_cast<T*>(this));
    return hwnd_ != nullptr;
  }

  // Messages the object does not handle.
  LRESULT DefaultHandling(UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(hwnd_, message, wparam, lparam);
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    T* self = nullptr;
    if (message == WM_NCCREATE) {
      self = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
      self->hwnd_ = window;
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
      self = reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    const LRESULT result = self->HandleMessage(message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      // The object may outlive its window; it must not keep a handle that will be reused.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      self->hwnd_ = nullptr;
    }
    return result;
  }

  HWND hwnd_ = nullptr;
};

}  // namespace extchanger
