// TFormHTMLDialog: a dialog that shows one HTML text (inertly, see TLwHtmlBrowser) with
// an OK button centred below it. Created for one modal showing by its user.
#pragma once

#include "ui/untUtilities.h"

#include <QDialog>
#include <QPushButton>
#include <QWidget>

#include <string>

namespace lw {

class TFormHTMLDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFormHTMLDialog(QWidget* parent = nullptr);

    [[nodiscard]] const std::string& HTML() const noexcept { return FHTML; }
    void SetHTML(const std::string& html);
    [[nodiscard]] std::string Title() const;
    void SetTitle(const std::string& title);
    [[nodiscard]] bool Resizable() const noexcept { return FResizable; }
    // True: the user can resize the dialog; false: a fixed dialog border.
    void SetResizable(bool value);
    // Sets the size whether or not the user may resize the dialog.
    void SetDialogSize(int width, int height);
    // OK is also the cancel button: Esc and the close box close with the OK result.
    void reject() override { accept(); }

    QWidget* pnlMain;
    TLwHtmlBrowser* WebBrowser1;
    QWidget* pnlBottom;
    QPushButton* btnOK;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormResize();

    std::string FHTML;
    bool FResizable = true;
};

}  // namespace lw
