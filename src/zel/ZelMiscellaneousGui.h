// The GUI helpers of the information components: message boxes and putting HTML text
// into a browser view. (Number texts and HtmlCell are in ZelMiscellaneous, without Qt.)
#pragma once

#include "ui/untUtilities.h"

#include <string>

namespace lw {

class TZelMessageBoxes {
public:
    // A modal message box (flags from mb::); returns the pressed button (id::).
    static int Display(const std::string& text, const std::string& caption, int flags);
    // The same, captioned with the application title.
    static int Display(const std::string& text, int flags);
};

class TZelWebBrowserUtils {
public:
    // Replaces the browser's document by the HTML text. The view loads synchronously,
    // so the document is complete on return whatever wait says.
    static void LoadHTML(TLwHtmlBrowser& browser, const std::string& text, bool wait);
    // A clicked http, https or mailto link opens in the system's browser or mailer;
    // any other link does nothing.
    static void OpenLinksInSystemBrowser(TLwHtmlBrowser& browser);
};

}  // namespace lw
