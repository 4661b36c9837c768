#pragma once
// The folder the program starts in: its own folder for a copy in a folder of its own, the
// user's documents folder for an installed copy, whose folder the user may not write
// (/usr/bin, Program Files). The three system questions are this system's
// (posix_start_folder.cpp); the decision itself (start_folder.cpp) is the same everywhere.

#include <string>

namespace brimlow {

// The user's own folder for documents: the home folder here ($HOME, else the password
// database's entry), Documents on Windows. Empty when the system does not say.
std::string user_documents_folder();

// True when the running user may create files in `folder`: what access(W_OK) says here.
bool user_may_write_folder(const std::string& folder);

// Makes `folder` the process's current folder; false when it cannot.
bool change_current_folder(const std::string& folder);

// The decision, free of the system: the program's folder while the user may write it, else
// the documents folder; the program's folder again when there is no documents folder.
std::string choose_start_folder(const std::string& program_folder, bool program_folder_writable,
                                const std::string& documents_folder);

// The start folder of a program that lies in `program_folder`, asking the system.
std::string start_folder_for(const std::string& program_folder);

}  // namespace brimlow
