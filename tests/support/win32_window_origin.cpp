// Test tool for the Windows program's end-to-end test: waits for a top-level window by its
// title and prints where its client area starts on the screen ("<x> <y>"), so the test can
// click the window's controls at their layout positions. The frame Wine draws around a
// window differs from one theme to another; this asks the system instead of guessing.
// Usage: window_origin <title in UTF-8> [seconds to wait, default 60]
// Exit code 0 with the origin; 1 when no such window appeared in time; 2 for bad usage.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: window_origin <title> [seconds]\n");
    return 2;
  }
  // The narrow arguments are in the ANSI code page, which cannot hold every title: the
  // wide command line has it whole.
  int wide_argc = 0;
  LPWSTR* wide_argv = CommandLineToArgvW(GetCommandLineW(), &wide_argc);
  if (wide_argv == nullptr || wide_argc < 2) return 2;
  const std::wstring title = wide_argv[1];
  LocalFree(wide_argv);
  const int seconds = argc == 3 ? std::atoi(argv[2]) : 60;

  for (int waited_ms = 0; waited_ms <= seconds * 1000; waited_ms += 100) {
    const HWND window = FindWindowW(nullptr, title.c_str());
    if (window != nullptr && IsWindowVisible(window)) {
      POINT origin{0, 0};
      if (!ClientToScreen(window, &origin)) return 1;
      std::printf("%ld %ld\n", static_cast<long>(origin.x), static_cast<long>(origin.y));
      return 0;
    }
    Sleep(100);
  }
  std::fprintf(stderr, "window_origin: no window titled as asked\n");
  return 1;
}
