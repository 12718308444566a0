/*
 * Checks the starting folder, then asks ModalUi() for another and passes it on only when the user
 * confirms.
 */
#include "ui/untBrowseForFolder.h"

#include <filesystem>
#include <system_error>

#include "ui/untModalUi.h"

namespace lw {

bool BrowseForFolder(const std::string& title, const std::string& root, std::string& folder)
{
    // With ec, a failed check raises nothing and counts as no directory.
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) folder.clear();
    std::string chosen = folder;
    if (!ModalUi().BrowseFolder(title, root, chosen)) return false;
    folder = chosen;
    return true;
}

}  // namespace lw
