/*
 * Creates hidden message-only windows that pass each message to one handler, and pumps the calling
 * thread's messages until a condition holds or a deadline passes. The window class is registered
 * once per process with DefWindowProcW; each instance then stores itself in the window's user data
 * and swaps in its own procedure, so messages sent during CreateWindowExW get only default
 * handling.
 */
#include "message_window.h"

#include <algorithm>
#include <utility>

namespace zt::win {

namespace {
constexpr wchar_t kClassName[] = L"ZentroMessageWindow";

void register_class() {
  // The static initializer runs the registration once per process, on the first construction.
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}
}  // namespace

MessageWindow::MessageWindow(Handler handler) : handler_(std::move(handler)) {
  register_class();
  hwnd_ = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  if (hwnd_ != nullptr) {
    // Stored before the procedure is swapped, so the first message window_proc sees already finds
    // its owner.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&window_proc));
  }
}

MessageWindow::~MessageWindow() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

LRESULT CALLBACK MessageWindow::window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  LRESULT result = 0;
  if (self != nullptr && self->handler_ && self->handler_(message, wparam, lparam, result)) {
    return result;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool pump_messages_until(const std::function<bool()>& done, DWORD timeout_ms) {
  // GetTickCount64 does not wrap, so the deadline comparison holds however long the system has
  // run.
  const ULONGLONG end = GetTickCount64() + timeout_ms;
  while (!done()) {
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    // What `done` waits for need not come as a message (a file that appears,
    // a flag another thread sets): it is asked again at least every 20 ms.
    constexpr ULONGLONG kPollMs = 20;
    // Sleeps until input arrives or at most min(remaining, 20) ms: a 50 ms timeout with no
    // messages waits 20, 20, then 10.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min(end - now, kPollMs)),
                              QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

}  // namespace zt::win
