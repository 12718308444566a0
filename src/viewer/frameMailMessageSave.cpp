// Attachment saving of TMailMessageFrame: "Save As..." (one attachment, to a
// file the user names) and "Save All..." (every listed attachment, into a folder
// the user picks).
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
#include <filesystem>
#include <set>

#include "ui/untBrowseForFolder.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"
#include "message/LwMessage.h"
#include "rtl/LwException.h"
#include "rtl/LwSafeFileName.h"
#include "rtl/LwSysUtils.h"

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
    ShowMessageBox("Attachment saved to file " + fileName, mb::IconInformation);
}

void TMailMessageFrame::actnSaveAllAttachmentsExecute()
{
    std::string folder;
    if (!BrowseForFolder("Save attachments folder", "", folder)) return;
    std::set<std::string> saved;  // paths written by this command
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
        attachment.CopyStoredFileTo(target);
        saved.insert(target);
    }
    ShowMessageBox("File attachments save to " + folder, mb::IconInformation);
}

}  // namespace lw
