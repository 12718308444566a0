/*
 * Proposes a folder and file name for saving a message, asks the user, and writes the result.
 * AskMessageFileName writes nothing itself: it fills in the file name and the original flag, which
 * the caller passes on to WriteMessageFile. That in turn updates the remembered folder, which
 * SaveDialogFolder tries first the next time.
 */
#include "viewer/untSaveDialogs.h"

#include <QDir>
#include <QStandardPaths>

#include <filesystem>
#include <system_error>

#include "message/LwMessage.h"
#include "prefs/cboZelPreferences.h"
#include "ui/untModalUi.h"

namespace lw {

namespace {

// The save dialog's entry "Original message (*.eml)" when saving.
constexpr int kOriginalMessageFilter = 1;

[[nodiscard]] bool IsFolder(const std::string& path)
{
    // Given an error_code, is_directory returns false for a path that is missing or cannot be
    // examined, instead of throwing.
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// A subject as a proposed file name: a "/" would name a folder.
[[nodiscard]] std::string ProposedFileName(const QString& subject)
{
    QString name = subject;
    name.replace('/', '-');
    return name.toStdString();
}

}  // namespace

std::string SaveDialogFolder()
{
    if (AppPreferences != nullptr) {
        const std::string remembered = AppPreferences->LastSaveFolder();
        if (IsFolder(remembered)) return remembered;
    }
    const std::string downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString();
    if (IsFolder(downloads)) return downloads;
    return QDir::homePath().toStdString();
}

void RememberSaveFolder(const std::string& folder)
{
    if (AppPreferences != nullptr && IsFolder(folder)) AppPreferences->SetLastSaveFolder(folder);
}

void RememberSaveFolderOf(const std::string& fileName)
{
    // "/home/me/a.eml" gives "/home/me". A bare file name has an empty parent, which IsFolder
    // rejects, so the remembered folder stays as it was.
    RememberSaveFolder(std::filesystem::path(fileName).parent_path().string());
}

bool AskMessageFileName(const QString& subject, TMessageSaveKind kind, std::string& fileName, bool& original)
{
    TSaveFileRequest request;
    request.FileName = ProposedFileName(subject);
    request.Folder = SaveDialogFolder();
    request.OverwritePrompt = true;
    if (kind == TMessageSaveKind::SaveOriginal) {
        request.Filter = "Original message (*.eml)|*.eml|Any File (*.*)|*.*";
        request.DefaultExt = "*.eml";
    } else {
        request.Filter = "Message File (*.msg)|*.msg|Original message (*.eml)|*.eml|Any File (*.*)|*.*";
        request.DefaultExt = "*.msg";
    }
    int filterIndex = 0;
    if (!ModalUi().SaveFile(request, fileName, filterIndex)) return false;
    // The kind is tested first because index 1 is the original message in the Save list but Any
    // File in the SaveOriginal list. Any File under Save is index 2 and so gives the message file.
    original = kind == TMessageSaveKind::SaveOriginal || filterIndex == kOriginalMessageFilter;
    return true;
}

void WriteMessageFile(TLwMessage& message, const std::string& fileName, bool original)
{
    if (original) {
        message.Original().SaveToFile(fileName);  // the bytes as the server sent them
    } else {
        message.SaveMessageFile(fileName, false);
    }
    // Reached only when the write did not throw, so a failed save leaves the remembered folder
    // alone.
    RememberSaveFolderOf(fileName);
}

}  // namespace lw
