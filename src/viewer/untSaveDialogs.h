// Where the save dialogs of the windows start and what they remember, and the
// dialog and the writing of a whole message (the main window's Save and the
// message window's share them).
#pragma once

#include <QString>

#include <string>

namespace lw {

class TLwMessage;

// The folder save dialogs start in: the one the last save went to while it still
// exists, else the desktop's download folder, else the home folder.
[[nodiscard]] std::string SaveDialogFolder();
// Remembers the folder a save went to (in the preferences file).
void RememberSaveFolder(const std::string& folder);
// Remembers the folder of a file just saved.
void RememberSaveFolderOf(const std::string& fileName);

// Save offers the message file first, then the original and any file; SaveOriginal
// offers the message as it was received.
enum class TMessageSaveKind { Save, SaveOriginal };

// Asks where to save the message whose subject proposes the file name. True with
// the file name and whether the bytes as received (the original) are to be written.
[[nodiscard]] bool AskMessageFileName(const QString& subject, TMessageSaveKind kind, std::string& fileName,
                                      bool& original);
// Writes message to fileName (the original bytes, or the message file) and
// remembers its folder. Raises when it cannot be written or the original is not kept.
void WriteMessageFile(TLwMessage& message, const std::string& fileName, bool original);

}  // namespace lw
