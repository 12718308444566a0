// Attachment saving of TMailMessageFrame: "Save As..." (one attachment, to a
// file the user names) and "Save All..." (every listed attachment, into a folder
// the user picks), both starting in the folder of the last save (else the
// download folder); and opening an attachment with the desktop's program.
//
// Attachment names come from the message, so from anyone: only their safe form
// (SafeFileName: the last path component, no control characters, never "." or
// "..") is proposed or written, Save All writes nothing outside the chosen
// folder, and an existing file is replaced only when the user says so. Every
// copy goes through TLwAttachment::CopyStoredFileTo, which never replaces a file.
#include "viewer/frameMailMessage.h"

#include <QTreeWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "ui/untBrowseForFolder.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"
#include "message/LwMessage.h"
#include "rtl/LwException.h"
#include "rtl/LwSafeFileName.h"
#include "rtl/LwStreams.h"
#include "rtl/LwSysUtils.h"
#include "rtl/LwTempFile.h"
#include "viewer/untSaveDialogs.h"

namespace lw {

namespace {

constexpr const char* kSaveError = "Error saving attachment.";
// How many numbered names ("name (2)", ...) are tried before giving up.
constexpr int kMaxNumberedNames = 10000;

[[nodiscard]] bool PathExists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;  // a dangling link counts: it would be written through
}

[[nodiscard]] std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

// The first of "name", "name (2)", "name (3)" ... that does not exist in folder.
[[nodiscard]] std::string FirstFreePath(const std::string& folder, const std::string& safeName)
{
    for (int number = 1; number <= kMaxNumberedNames; ++number) {
        std::string path = JoinPath(folder, number == 1 ? safeName : NumberedFileName(safeName, number));
        if (!PathExists(path)) return path;
    }
    throw ELwException(kSaveError);
}

// Replaces destination by a complete copy of the attachment: the copy is written
// beside it under a free hidden name, then renamed over it, so that a failed copy
// leaves the existing file as it was (and a link there is replaced, not followed).
void ReplaceWithCopy(const TLwAttachment& attachment, const std::string& destination)
{
    const std::filesystem::path target(destination);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    std::string hiddenName = ".";
    hiddenName += SafeFileName(target.filename().string());
    hiddenName += ".part";
    const std::string temporary = FirstFreePath(folder, hiddenName);
    attachment.CopyStoredFileTo(temporary);
    if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw ELwException(kSaveError);
    }
}

// A folder of this run that only this user can enter (mkdtemp: 0700), for the copies
// of attachments handed to the desktop's programs; removed with its files when the
// program ends (the programs may read them until then).
const std::string& OpenedAttachmentsFolder()
{
    struct TFolder {
        std::string Path;
        TFolder()
        {
            std::string pattern = TempFolder() + "LwOpen-XXXXXX";
            if (::mkdtemp(pattern.data()) == nullptr)
                throw EStreamError("Cannot create a private folder in " + TempFolder() + ".");
            Path = pattern;
        }
        ~TFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(Path, ignored);
        }
        TFolder(const TFolder&) = delete;
        TFolder& operator=(const TFolder&) = delete;
    };
    static const TFolder folder;
    return folder.Path;
}

// "1 file saved." / "3 files saved.", then one line per attachment saved under another name.
std::string SavedCountText(std::size_t saved, const std::vector<std::pair<std::string, std::string>>& renamed)
{
    std::string text = saved == 1 ? "1 file saved." : Format("%d files saved.", static_cast<int>(saved));
    if (renamed.empty()) return text;
    text += "\n\nSaved under another name, since a file of its name was there:";
    for (const auto& [name, savedAs] : renamed) text += "\n" + name + " as " + savedAs;
    return text;
}

}  // namespace

const TLwAttachment& TMailMessageFrame::AttachmentOfItem(int row) const
{
    // The item names its part by index and stored file; when the message object
    // has been refilled since, that index may hold another message's part.
    const QTreeWidgetItem* item = lstvwAttachments->topLevelItem(row);
    if (item == nullptr || FMessage == nullptr) throw ELwException(kSaveError);
    const int index = item->data(0, kPartIndexRole).toInt();
    if (index < 0 || index >= FMessage->Parts().Count()) throw ELwException(kSaveError);
    const auto* attachment = dynamic_cast<const TLwAttachment*>(&FMessage->Parts()[index]);
    if (attachment == nullptr || attachment->StoredPath() != item->data(0, kStoredPathRole).toByteArray().toStdString())
        throw ELwException(kSaveError);
    return *attachment;
}

void TMailMessageFrame::actnSaveAttachmentExecute()
{
    if (lstvwAttachments->selectedItems().isEmpty()) return;
    TSaveFileRequest request;
    request.Title = "Save Attachment";
    request.Filter = "Any file (*.*)|*.*";
    request.FileName = actnSaveAttachmentBeforeExecute();
    request.Folder = SaveDialogFolder();
    // An existing file is confirmed in actnSaveAttachmentAccept, once, through the seam.
    request.OverwritePrompt = false;
    std::string fileName;
    if (!ModalUi().SaveFile(request, fileName)) return;
    actnSaveAttachmentAccept(fileName);
}

std::string TMailMessageFrame::actnSaveAttachmentBeforeExecute() const
{
    const int row = lstvwAttachments->indexOfTopLevelItem(lstvwAttachments->selectedItems().constFirst());
    return SafeFileName(AttachmentOfItem(row).Filename());
}

void TMailMessageFrame::actnSaveAttachmentAccept(const std::string& fileName)
{
    if (lstvwAttachments->selectedItems().isEmpty()) return;
    const int row = lstvwAttachments->indexOfTopLevelItem(lstvwAttachments->selectedItems().constFirst());
    const TLwAttachment& attachment = AttachmentOfItem(row);
    if (PathExists(fileName)) {
        const int answer = ShowMessageBox(Format("%s already exists.\nDo you want to replace it?", fileName.c_str()),
                                          mb::YesNo | mb::IconWarning | mb::DefButton2);
        if (answer != id::Yes) return;
        ReplaceWithCopy(attachment, fileName);
    } else {
        attachment.CopyStoredFileTo(fileName);
    }
    RememberSaveFolderOf(fileName);
    ShowMessageBox("Attachment saved to file " + fileName, mb::IconInformation);
}

void TMailMessageFrame::actnSaveAllAttachmentsExecute()
{
    std::string folder = SaveDialogFolder();
    if (!BrowseForFolder("Save attachments folder", "", folder)) return;
    RememberSaveFolder(folder);
    std::set<std::string> saved;                               // paths written by this command
    std::vector<std::pair<std::string, std::string>> renamed;  // name, name saved as
    const auto copy = [&](const TLwAttachment& attachment, const std::string& name, const std::string& target) {
        attachment.CopyStoredFileTo(target);
        saved.insert(target);
        const std::string savedAs = std::filesystem::path(target).filename().string();
        if (savedAs != name) renamed.emplace_back(name, savedAs);
    };
    for (int row = 0; row < lstvwAttachments->topLevelItemCount(); ++row) {
        const TLwAttachment& attachment = AttachmentOfItem(row);
        const std::string name = SafeFileName(attachment.Filename());
        std::string target = JoinPath(folder, name);
        if (saved.contains(target)) {
            target = FirstFreePath(folder, name);  // two attachments of one name: both are kept
        } else if (PathExists(target)) {
            const std::string numbered = FirstFreePath(folder, name);
            const int answer = ShowMessageBox(Format("%s already exists.\nDo you want to replace it?\n\n"
                                                     "No saves the attachment as %s.",
                                                     target.c_str(), numbered.c_str()),
                                              mb::YesNoCancel | mb::IconWarning | mb::DefButton2);
            if (answer == id::Cancel) return;
            if (answer == id::Yes) {
                ReplaceWithCopy(attachment, target);
                saved.insert(target);
                continue;
            }
            target = numbered;
        }
        copy(attachment, name, target);
    }
    ShowMessageBox("File attachments save to " + folder + "\n\n" + SavedCountText(saved.size(), renamed),
                   mb::IconInformation);
}

bool TMailMessageFrame::MayRunAsProgram(const TLwAttachment& attachment)
{
    if (IsRunnableFileType(attachment.Filename(), attachment.ContentType())) return true;
    struct stat status {};
    if (::stat(attachment.StoredPath().c_str(), &status) == 0 && (status.st_mode & 0111) != 0) return true;
    constexpr std::size_t kHeadBytes = 4;
    std::string head(kHeadBytes, '\0');
    try {
        TFileStream file(attachment.StoredPath(), TFileMode::fmOpenRead);
        head.resize(file.Read(head.data(), head.size()));
    } catch (const EStreamError&) {
        head.clear();  // the copy below reports the missing file
    }
    return IsRunnableContent(head);
}

void TMailMessageFrame::OpenAttachment(int row)
{
    if (IsAttachedMessage(row)) {
        OpenAttachedMessage(row);
        return;
    }
    const TLwAttachment& attachment = AttachmentOfItem(row);
    const std::string name = SafeFileName(attachment.Filename());
    if (MayRunAsProgram(attachment)) {
        const std::string text = Format(
            "%s is a program or script, and Letterwell never opens or runs one: opening it could harm "
            "this computer.\n\nDo you want to save it instead?",
            name.c_str());
        if (ShowMessageBox(text, mb::YesNo | mb::IconWarning | mb::DefButton2) != id::Yes) return;
        lstvwAttachments->setCurrentItem(lstvwAttachments->topLevelItem(row));
        actnSaveAttachmentExecute();
        return;
    }
    const std::string path = FirstFreePath(OpenedAttachmentsFolder(), name);
    attachment.CopyStoredFileTo(path);
    ::chmod(path.c_str(), 0600);
    if (!ModalUi().OpenFile(path))
        ShowMessageBox(Format("No program to open %s was found. Save it, then open it yourself.", name.c_str()),
                       mb::IconInformation);
}

}  // namespace lw
