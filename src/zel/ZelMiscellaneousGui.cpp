/*
 * Gives the information components their message boxes and HTML views by forwarding to the modal
 * UI service, the HTML loader and the desktop's URL handler. It keeps no state of its own.
 */
#include "zel/ZelMiscellaneousGui.h"

#include "ui/untGuarded.h"
#include "ui/untModalUi.h"

#include <QDesktopServices>
#include <QUrl>

namespace lw {

int TZelMessageBoxes::Display(const std::string& text, const std::string& caption, int flags)
{
    return ModalUi().MessageBox(text, caption, flags);
}

int TZelMessageBoxes::Display(const std::string& text, int flags)
{
    return Display(text, ApplicationTitle(), flags);
}

void TZelWebBrowserUtils::LoadHTML(TLwHtmlBrowser& browser, const std::string& text, bool /*wait*/)
{
    LoadHTMLIntoBrowser(browser, text);
}

void TZelWebBrowserUtils::OpenLinksInSystemBrowser(TLwHtmlBrowser& browser)
{
    // Call this once per browser: each call adds another connection, and a click would then open
    // its link twice. The browser is also the context object, so the connection ends with it.
    QObject::connect(&browser, &QTextBrowser::anchorClicked, &browser, guarded([](const QUrl& url) {
        const QString scheme = url.scheme().toLower();
        if (scheme == "http" || scheme == "https" || scheme == "mailto") QDesktopServices::openUrl(url);
    }));
}

}  // namespace lw
