#pragma once
// The process around the window: its folder and files, the window's life (shown, the event
// loop) and the program's end. Start-up needs nothing else. Names no toolkit.

#include <functional>

#include "base/text.h"

namespace brimlow {

class ProgramHost {
 public:
  virtual ~ProgramHost() = default;

  // Folder of the program file, without a trailing separator.
  virtual Text program_directory() = 0;
  // The folder the program works in: its own folder, or for an installed copy (a folder
  // the user may not write) the user's home, Documents on Windows. The Import dialog opens
  // there, and start-up makes it the current folder.
  virtual Text start_folder() = 0;
  // Makes `folder` the current folder; false when it cannot (nothing is shown).
  virtual bool set_current_folder(const Text& folder) = 0;

  // Whole content; an empty path or an unreadable file gives no bytes.
  virtual Bytes load_file_bytes(const Text& path) = 0;
  // Replaces the file's content; false on failure. Never leaves a half-written file.
  virtual bool save_file_bytes(const Text& path, const Bytes& bytes) = 0;

  // Clean-ups that end_program runs, in registration order.
  virtual void register_exit_cleanup(std::function<void()> cleanup) = 0;

  // Runs the registered exit clean-ups and ends the process with `exit_code`. In the
  // product it does not return; callers return right after it all the same.
  virtual void end_program(int exit_code) = 0;

  virtual void show_main_window() = 0;
  // Returns when no window remains.
  virtual void run_event_loop() = 0;
};

}  // namespace brimlow
