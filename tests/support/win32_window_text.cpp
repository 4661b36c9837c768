// Test tool for the Windows program's end-to-end test: prints the text of the control at a
// point of a top-level window's client area (an edit box's content, a button's caption)
// in UTF-8, so the test can see that a typed text or a click arrived before its next step.
// Keys sent to a window that has not taken the focus yet go nowhere; the screen alone
// cannot tell which box holds what.
// Usage: window_text <title in UTF-8> <x> <y>
//        window_text --set-focused <text in UTF-8>
//        window_text --all <title in UTF-8>
// The second form puts the text into the box that has the keyboard focus in the foreground
// window (a file dialog's name box): typed Chinese characters get lost in a new Wine prefix.
// The third prints the text of every visible control of every window with that title (an
// installer's page and its message box share one), a line each.
// Exit code 0 with the text; 1 when there is no such window or control; 2 for bad usage.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Search {
  POINT point;  // on the screen
  HWND found = nullptr;
  LONG found_area = 0;
};

// The smallest visible descendant whose rectangle holds the point: the control itself, not
// the panel it sits on.
BOOL CALLBACK visit(HWND child, LPARAM context) {
  auto& search = *reinterpret_cast<Search*>(context);
  RECT rect{};
  if (!IsWindowVisible(child) || !GetWindowRect(child, &rect) ||
      !PtInRect(&rect, search.point)) {
    return TRUE;
  }
  const LONG area = (rect.right - rect.left) * (rect.bottom - rect.top);
  if (search.found == nullptr || area < search.found_area) {
    search.found = child;
    search.found_area = area;
  }
  return TRUE;
}

// The control's text in UTF-8; asked with a time-out: a window busy in a check must not hang
// the test. False when the window does not answer.
bool control_text(HWND control, std::string& utf8) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
    return false;
  }
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(control, WM_GETTEXT, text.size(),
                           reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 5000,
                           &copied)) {
    return false;
  }
  text.resize(copied);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
  utf8.assign(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes,
                      nullptr, nullptr);
  return true;
}

BOOL CALLBACK print_visible(HWND child, LPARAM) {
  std::string text;
  if (IsWindowVisible(child) && control_text(child, text) && !text.empty()) {
    std::printf("%s\n", text.c_str());
  }
  return TRUE;
}

int print_all_texts(const std::wstring& title) {
  int windows = 0;
  for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, title.c_str()); window != nullptr;
       window = FindWindowExW(nullptr, window, nullptr, title.c_str())) {
    if (!IsWindowVisible(window)) continue;
    ++windows;
    EnumChildWindows(window, print_visible, 0);
  }
  if (windows == 0) {
    std::fprintf(stderr, "window_text: no window titled as asked\n");
    return 1;
  }
  return 0;
}

}  // namespace

int set_focused_text(const std::wstring& text) {
  const HWND foreground = GetForegroundWindow();
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (foreground == nullptr ||
      !GetGUIThreadInfo(GetWindowThreadProcessId(foreground, nullptr), &info) ||
      info.hwndFocus == nullptr) {
    std::fprintf(stderr, "window_text: no box has the focus\n");
    return 1;
  }
  DWORD_PTR result = 0;
  return SendMessageTimeoutW(info.hwndFocus, WM_SETTEXT, 0,
                             reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                             &result) && result
             ? 0
             : 1;
}

int main(int argc, char** argv) {
  const std::string option = argc == 3 ? argv[1] : "";
  if (option == "--set-focused" || option == "--all") {
    int wide_argc = 0;
    LPWSTR* wide_argv = CommandLineToArgvW(GetCommandLineW(), &wide_argc);
    if (wide_argv == nullptr || wide_argc != 3) return 2;
    const std::wstring text = wide_argv[2];
    LocalFree(wide_argv);
    return option == "--all" ? print_all_texts(text) : set_focused_text(text);
  }
  if (argc != 4) {
    std::fprintf(stderr, "usage: window_text <title> <x> <y>\n");
    return 2;
  }
  // The narrow arguments are in the ANSI code page, which cannot hold every title.
  int wide_argc = 0;
  LPWSTR* wide_argv = CommandLineToArgvW(GetCommandLineW(), &wide_argc);
  if (wide_argv == nullptr || wide_argc != 4) return 2;
  const std::wstring title = wide_argv[1];
  LocalFree(wide_argv);

  const HWND window = FindWindowW(nullptr, title.c_str());
  if (window == nullptr) {
    std::fprintf(stderr, "window_text: no window titled as asked\n");
    return 1;
  }
  Search search;
  search.point = POINT{std::atoi(argv[2]), std::atoi(argv[3])};
  if (!ClientToScreen(window, &search.point)) return 1;
  EnumChildWindows(window, visit, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) {
    std::fprintf(stderr, "window_text: no control at that point\n");
    return 1;
  }

  std::string text;
  if (!control_text(search.found, text)) return 1;
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
