// Drives a modal dialog of this process from a helper thread, as a user would: finds the
// window by its caption, types into edits, presses buttons and reads where the focus is.
// The test thread runs the dialog; the helper never asserts, it records what it saw.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <thread>

namespace dialogtest {

struct FindWindowQuery {
  const wchar_t* caption;
  DWORD threadId;
  HWND found;
};

inline BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM lParam) {
  FindWindowQuery* query = reinterpret_cast<FindWindowQuery*>(lParam);
  if (GetWindowThreadProcessId(hwnd, nullptr) != query->threadId || !IsWindowVisible(hwnd))
    return TRUE;
  wchar_t text[128] = {};
  GetWindowTextW(hwnd, text, 128);
  if (wcscmp(text, query->caption) != 0) return TRUE;
  query->found = hwnd;
  return FALSE;
}

// A visible top-level window of that thread with that caption; other test processes may show
// a window of the same caption at the same time, so the thread is part of the match.
inline HWND WaitForWindow(const wchar_t* caption, DWORD threadId, DWORD timeoutMs = 20000) {
  const DWORD start = GetTickCount();
  for (;;) {
    FindWindowQuery query = {caption, threadId, nullptr};
    EnumWindows(&MatchWindow, reinterpret_cast<LPARAM>(&query));
    if (query.found) return query.found;
    if (GetTickCount() - start > timeoutMs) return nullptr;
    Sleep(20);
  }
}

inline LRESULT Send(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_NORMAL, 10000, &result);
  return static_cast<LRESULT>(result);
}

// Replaces the edit's text key by key.
inline void TypeText(HWND edit, const wchar_t* text) {
  Send(edit, EM_SETSEL, 0, -1);
  Send(edit, WM_CHAR, VK_BACK, 1);
  for (const wchar_t* p = text; *p; ++p) Send(edit, WM_CHAR, *p, 1);
}

inline void Click(HWND button) { Send(button, BM_CLICK); }

inline HWND FocusOf(DWORD threadId) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof(info);
  return GetGUIThreadInfo(threadId, &info) ? info.hwndFocus : nullptr;
}

// Where the dialog's focus is while the dialog is active. Every test process shows its windows
// on one display: another's window may take the activation, which leaves this thread with no
// focus at all (for a moment also while the dialog is still its active window); the dialog
// keeps the control it had focused and gives it back once it is active again, as when the user
// returns to it.
inline HWND FocusInDialog(HWND dialog) {
  const DWORD thread = GetWindowThreadProcessId(dialog, nullptr);
  for (int attempt = 0;; ++attempt) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(thread, &info)) return nullptr;
    if ((info.hwndActive == dialog && info.hwndFocus) || attempt == 10) return info.hwndFocus;
    Send(dialog, WM_ACTIVATE, WA_ACTIVE, 0);
    Sleep(10);
  }
}

inline std::wstring TextOf(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, 256);
  return text;
}

// Waits until the window is gone; false when it outlived the time-out.
inline bool WaitGone(HWND hwnd, DWORD timeoutMs = 10000) {
  const DWORD start = GetTickCount();
  while (IsWindow(hwnd)) {
    if (GetTickCount() - start > timeoutMs) return false;
    Sleep(10);
  }
  return true;
}

// Runs script(window) on a helper thread once the window shows. Should the script leave the
// window open, it is cancelled so the test thread never hangs.
class Driver {
 public:
  Driver(const wchar_t* caption, std::function<void(HWND)> script)
      : m_caption(caption), m_thread(GetCurrentThreadId()), m_script(std::move(script)) {
    m_worker = std::thread([this] { Run(); });
  }
  ~Driver() { Join(); }

  void Join() {
    if (m_worker.joinable()) m_worker.join();
  }
  bool Found() const { return m_found; }
  bool LeftOpen() const { return m_leftOpen; }
  DWORD DialogThread() const { return m_thread; }

 private:
  void Run() {
    HWND window = WaitForWindow(m_caption.c_str(), m_thread);
    m_found = window != nullptr;
    if (!window) return;
    m_script(window);
    if (!WaitGone(window)) {
      m_leftOpen = true;
      PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    }
  }

  std::wstring m_caption;
  DWORD m_thread;
  std::function<void(HWND)> m_script;
  bool m_found = false;
  bool m_leftOpen = false;
  std::thread m_worker;
};

}  // namespace dialogtest
