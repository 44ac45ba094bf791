#pragma once

#include <windows.h>

namespace extchanger {

// A window whose messages go to an object of class T: the object is handed to CreateWindowExA
// and kept in the window's user data from WM_NCCREATE on, so T::HandleMessage sees every message
// but the few that come before it. T provides `static const char* ClassName()` and
// `LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam)`.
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
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }

  // Registers the class on first use (with `icon` and the dialog face colour) and creates the
  // window. False when either fails.
  bool CreateBase(HINSTANCE instance, HICON icon, DWORD ex_style, DWORD style, const char* caption,
                  int x, int y, int width, int height, HWND owner) {
    WNDCLASSEXA window_class = {};
    if (!GetClassInfoExA(instance, T::ClassName(), &window_class)) {
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = WindowProc;
      window_class.hInstance = instance;
      window_class.hIcon = icon;
      window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
      window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
      window_class.lpszClassName = T::ClassName();
      if (RegisterClassExA(&window_class) == 0) return false;
    }
    CreateWindowExA(ex_style, T::ClassName(), caption, style, x, y, width, height, owner, nullptr,
                    instance, static_cast<T*>(this));
    return hwnd_ != nullptr;
  }

  // Messages the object does not handle.
  LRESULT DefaultHandling(UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcA(hwnd_, message, wparam, lparam);
  }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    T* self = nullptr;
    if (message == WM_NCCREATE) {
      self = static_cast<T*>(reinterpret_cast<CREATESTRUCTA*>(lparam)->lpCreateParams);
      self->hwnd_ = window;
      SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
      self = reinterpret_cast<T*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    }
    if (self == nullptr) return DefWindowProcA(window, message, wparam, lparam);
    const LRESULT result = self->HandleMessage(message, wparam, lparam);
    if (message == WM_NCDESTROY) {
      // The object may outlive its window; it must not keep a handle that will be reused.
      SetWindowLongPtrA(window, GWLP_USERDATA, 0);
      self->hwnd_ = nullptr;
    }
    return result;
  }

  HWND hwnd_ = nullptr;
};

}  // namespace extchanger
