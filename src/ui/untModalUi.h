// The one seam through which the program asks the user something modally:
// message boxes, the text-input box, the file-save dialog and the folder picker
// (and the error beep, so tests can tell "beep only" from a message box).
// ModalUi() returns the implementation in use: by default TQtModalUi, which shows
// Qt dialogs owned by the active window. Tests install a double with
// TModalUiOverride that records each call and returns a scripted answer.
#pragma once

#include <string>
#include <vector>

namespace lw {

// Message-box flags: one button set, one icon and one default button, or-ed together.
namespace mb {
inline constexpr int Ok = 0x0;
inline constexpr int OkCancel = 0x1;
inline constexpr int AbortRetryIgnore = 0x2;
inline constexpr int YesNoCancel = 0x3;
inline constexpr int YesNo = 0x4;
inline constexpr int RetryCancel = 0x5;
inline constexpr int ButtonsMask = 0xF;
inline constexpr int IconError = 0x10;  // the stop icon
inline constexpr int IconQuestion = 0x20;
inline constexpr int IconWarning = 0x30;
inline constexpr int IconInformation = 0x40;
inline constexpr int IconMask = 0xF0;
inline constexpr int DefButton1 = 0x000;
inline constexpr int DefButton2 = 0x100;
inline constexpr int DefButton3 = 0x200;
inline constexpr int DefButtonMask = 0xF00;
}  // namespace mb

// The button a message box was closed with (closing it by its close box counts
// as Cancel, or as the only button of an Ok box).
namespace id {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Abort = 3;
inline constexpr int Retry = 4;
inline constexpr int Ignore = 5;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace id

struct TSaveFileRequest {
    std::string Title;     // empty: the dialog's own title
    std::string FileName;  // proposed name, with or without a folder
    std::string Folder;    // where the dialog starts when FileName names no folder; empty: its own choice
    // Pairs of description and pattern separated by "|":
    // "Message File (*.msg)|*.msg|Any File (*.*)|*.*". Empty: any file.
    std::string Filter;
    std::string DefaultExt;  // added when the user types a name without one ("msg" or "*.msg")
    bool OverwritePrompt = true;
};

class TModalUi {
public:
    TModalUi() = default;
    virtual ~TModalUi() = default;
    TModalUi(const TModalUi&) = delete;
    TModalUi& operator=(const TModalUi&) = delete;

    // Shows text, as plain text, under caption; flags from mb::. Returns an id:: value.
    virtual int MessageBox(const std::string& text, const std::string& caption, int flags) = 0;
    // The same with a longer text that the user can unfold (a list of messages, say).
    // By default the details are left out.
    virtual int MessageBoxDetails(const std::string& text, const std::string& details, const std::string& caption,
                                  int flags)
    {
        (void)details;
        return MessageBox(text, caption, flags);
    }
    // A question whose buttons say what they do: the buttons of flags (YesNo, YesNoCancel...)
    // carry labels instead of their own texts, in order; the result is the id of the button
    // as MessageBox gives it (closing the box counts as Cancel). By default the labels and
    // details are left out.
    virtual int MessageBoxLabelled(const std::string& text, const std::string& details, const std::string& caption,
                                   int flags, const std::vector<std::string>& labels)
    {
        (void)labels;
        return MessageBoxDetails(text, details, caption, flags);
    }
    // A one-line text box with value filled in; true and the edited value when confirmed.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
    // True and the chosen full path in fileName when the user confirms; filterIndex
    // receives the 0-based entry of request.Filter chosen in the dialog.
    virtual bool SaveFile(const TSaveFileRequest& request, std::string& fileName, int& filterIndex) = 0;
    bool SaveFile(const TSaveFileRequest& request, std::string& fileName)
    {
        int filterIndex = 0;
        return SaveFile(request, fileName, filterIndex);
    }
    // Folder picker starting at folder (or root when folder is empty); true and the
    // chosen folder when the user confirms, folder untouched otherwise.
    virtual bool BrowseFolder(const std::string& title, const std::string& root, std::string& folder) = 0;
    // The system's error sound (the one that belongs to the stop icon).
    virtual void Beep() = 0;
    // Opens a web page in the user's browser (the OAuth 2.0 sign-in); false when none opened.
    virtual bool OpenBrowser(const std::string& url) = 0;
    // Opens a local file with the desktop's program for its type; false when none opened.
    // By default nothing opens.
    virtual bool OpenFile(const std::string& path)
    {
        (void)path;
        return false;
    }
};

// The default: Qt dialogs, owned by the application's active window.
class TQtModalUi : public TModalUi {
public:
    int MessageBox(const std::string& text, const std::string& caption, int flags) override;
    int MessageBoxDetails(const std::string& text, const std::string& details, const std::string& caption,
                          int flags) override;
    int MessageBoxLabelled(const std::string& text, const std::string& details, const std::string& caption, int flags,
                           const std::vector<std::string>& labels) override;
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;
    using TModalUi::SaveFile;
    bool SaveFile(const TSaveFileRequest& request, std::string& fileName, int& filterIndex) override;
    bool BrowseFolder(const std::string& title, const std::string& root, std::string& folder) override;
    void Beep() override;
    bool OpenBrowser(const std::string& url) override;
    bool OpenFile(const std::string& path) override;
};

[[nodiscard]] TModalUi& ModalUi();

// Installs ui as ModalUi() for its lifetime, then restores the previous one.
class TModalUiOverride {
public:
    explicit TModalUiOverride(TModalUi& ui);
    ~TModalUiOverride();
    TModalUiOverride(const TModalUiOverride&) = delete;
    TModalUiOverride& operator=(const TModalUiOverride&) = delete;

private:
    TModalUi* FPrevious;
};

}  // namespace lw
