#include "platform/start_folder.h"

namespace brimlow {

std::string choose_start_folder(const std::string& program_folder, bool program_folder_writable,
                                const std::string& documents_folder) {
  // An installed copy's folder holds programs, not the user's lists: a dialog opened there
  // shows /usr/bin, and nothing the user chooses to keep can be written beside it.
  if (program_folder_writable || documents_folder.empty()) return program_folder;
  return documents_folder;
}

std::string start_folder_for(const std::string& program_folder) {
  const bool writable = !program_folder.empty() && user_may_write_folder(program_folder);
  return choose_start_folder(program_folder, writable,
                             writable ? std::string() : user_documents_folder());
}

}  // namespace brimlow
