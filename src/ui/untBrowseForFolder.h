// The folder picker shared by the windows.
#pragma once

#include <string>

namespace lw {

// Shows the folder picker (through ModalUi()) titled title, starting at folder,
// or at root when folder is empty. A folder that is not an existing directory is
// emptied first. Returns true and the chosen folder in folder; false when the
// user cancels, leaving folder as it was after that first step.
bool BrowseForFolder(const std::string& title, const std::string& root, std::string& folder);

}  // namespace lw
