// A test double for the modal seam: installs itself as ModalUi() while it lives,
// records every call, and answers from a script. Without a scripted answer a
// message box returns its first button (Ok, Yes, Abort or Retry) and the dialogs
// return "cancelled".
//
//   test::TScriptedModalUi ui;
//   ui.MessageBoxAnswers.push_back(id::No);
//   ... code under test ...
//   ASSERT_EQ(ui.Calls.size(), 1u);
//   EXPECT_EQ(ui.Calls[0].Text, "Delete?");
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/untModalUi.h"

namespace lw::test {

class TScriptedModalUi : public TModalUi {
public:
    enum class TKind { MessageBox, InputQuery, SaveFile, BrowseFolder };
    struct TCall {
        TKind Kind = TKind::MessageBox;
        std::string Text;     // message text, input prompt, or dialog title
        std::string Caption;  // message caption or input caption
        int Flags = 0;
        std::string Value;  // input value, proposed file name or start folder, as passed in
        TSaveFileRequest Request;
        std::string Details;              // the unfoldable text of a message box
        std::vector<std::string> Labels;  // the texts a message box gives its buttons instead of their own
    };

    std::deque<int> MessageBoxAnswers;
    // Each answer is the confirmed value, or nothing for Cancel.
    std::deque<std::optional<std::string>> InputAnswers;
    std::deque<std::optional<std::string>> SaveFileAnswers;
    // The filter entry each confirmed save dialog reports (0 when none is scripted).
    std::deque<int> SaveFileFilterAnswers;
    std::deque<std::optional<std::string>> FolderAnswers;
    std::vector<TCall> Calls;
    int Beeps = 0;
    // What OpenBrowser does with the address (the test's browser); unset: nothing opens.
    std::function<void(const std::string& url)> Browser;
    std::vector<std::string> OpenedUrls;
    // Runs while a message box or the save dialog is open, before its answer: what
    // happens meanwhile (the server drops the session, a reconnection lists anew).
    std::function<void(const TCall& call)> WhileOpen;
    // Files handed to the desktop's program, in order; OpenFileAnswer is what OpenFile returns.
    std::vector<std::string> OpenedFiles;
    bool OpenFileAnswer = true;

    TScriptedModalUi() : FOverride(*this) {}

    int MessageBox(const std::string& text, const std::string& caption, int flags) override
    {
        return MessageBoxDetails(text, {}, caption, flags);
    }

    int MessageBoxDetails(const std::string& text, const std::string& details, const std::string& caption,
                          int flags) override
    {
        return MessageBoxLabelled(text, details, caption, flags, {});
    }

    // Answered like any message box: the id of the button (Yes for the first label, No for
    // the second, Cancel for the third of a YesNoCancel box).
    int MessageBoxLabelled(const std::string& text, const std::string& details, const std::string& caption, int flags,
                           const std::vector<std::string>& labels) override
    {
        TCall& call = Record(TKind::MessageBox, text, caption, flags);
        call.Details = details;
        call.Labels = labels;
        RunWhileOpen(call);
        if (MessageBoxAnswers.empty()) return FirstButton(flags);
        const int answer = MessageBoxAnswers.front();
        MessageBoxAnswers.pop_front();
        return answer;
    }

    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override
    {
        Record(TKind::InputQuery, prompt, caption, 0, value);
        return Answer(InputAnswers, value);
    }

    using TModalUi::SaveFile;
    bool SaveFile(const TSaveFileRequest& request, std::string& fileName, int& filterIndex) override
    {
        TCall& call = Record(TKind::SaveFile, request.Title, {}, 0, request.FileName);
        call.Request = request;
        RunWhileOpen(call);
        filterIndex = 0;
        if (!SaveFileFilterAnswers.empty()) {
            filterIndex = SaveFileFilterAnswers.front();
            SaveFileFilterAnswers.pop_front();
        }
        return Answer(SaveFileAnswers, fileName);
    }

    bool OpenBrowser(const std::string& url) override
    {
        OpenedUrls.push_back(url);
        if (Browser) Browser(url);
        return static_cast<bool>(Browser);
    }

    bool OpenFile(const std::string& path) override
    {
        OpenedFiles.push_back(path);
        return OpenFileAnswer;
    }

    bool BrowseFolder(const std::string& title, const std::string& root, std::string& folder) override
    {
        Record(TKind::BrowseFolder, title, root, 0, folder);
        return Answer(FolderAnswers, folder);
    }

    void Beep() override { ++Beeps; }

    [[nodiscard]] std::vector<TCall> CallsOf(TKind kind) const
    {
        std::vector<TCall> out;
        for (const auto& c : Calls)
            if (c.Kind == kind) out.push_back(c);
        return out;
    }

private:
    // Notes a call. The members are set one by one: an aggregate holding a request
    // made GCC's optimiser see uninitialised strings where there are none.
    TCall& Record(TKind kind, std::string text, std::string caption, int flags = 0, std::string value = {})
    {
        TCall& call = Calls.emplace_back();
        call.Kind = kind;
        call.Text = std::move(text);
        call.Caption = std::move(caption);
        call.Flags = flags;
        call.Value = std::move(value);
        return call;
    }

    // A copy: the hook may show boxes of its own, which add to Calls.
    void RunWhileOpen(const TCall& call)
    {
        if (!WhileOpen) return;
        const TCall copy = call;
        WhileOpen(copy);
    }

    static int FirstButton(int flags)
    {
        switch (flags & mb::ButtonsMask) {
            case mb::YesNo:
            case mb::YesNoCancel:
                return id::Yes;
            case mb::AbortRetryIgnore:
                return id::Abort;
            case mb::RetryCancel:
                return id::Retry;
            default:
                return id::Ok;
        }
    }

    static bool Answer(std::deque<std::optional<std::string>>& answers, std::string& out)
    {
        if (answers.empty()) return false;
        const std::optional<std::string> answer = answers.front();
        answers.pop_front();
        if (!answer) return false;
        out = *answer;
        return true;
    }

    TModalUiOverride FOverride;
};

}  // namespace lw::test
