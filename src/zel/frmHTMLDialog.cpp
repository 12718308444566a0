/*
 * Builds a dialog with an HTML view above a bottom panel that holds one OK button, and lets its
 * user set text, title, size and resizability. The constructor creates the widgets first and then
 * applies the defaults through the same setters that callers use later. The resizable flag decides
 * how a size is applied, so the setters for both work together.
 */
#include "zel/frmHTMLDialog.h"

#include "zel/ZelMiscellaneousGui.h"

#include <QEvent>
#include <QVBoxLayout>

namespace lw {

TFormHTMLDialog::TFormHTMLDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName("FormHTMLDialog");
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(502, 436);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlMain = new QWidget(this);
    pnlMain->setObjectName("pnlMain");
    auto* mainLayout = new QVBoxLayout(pnlMain);
    mainLayout->setContentsMargins(8, 8, 8, 8);
    WebBrowser1 = new TLwHtmlBrowser(pnlMain);
    WebBrowser1->setObjectName("WebBrowser1");
    TZelWebBrowserUtils::OpenLinksInSystemBrowser(*WebBrowser1);
    mainLayout->addWidget(WebBrowser1);
    layout->addWidget(pnlMain, 1);

    // The OK button is placed by hand: FormResize keeps it centred.
    pnlBottom = new QWidget(this);
    pnlBottom->setObjectName("pnlBottom");
    pnlBottom->setFixedHeight(33);
    btnOK = new QPushButton("OK", pnlBottom);
    btnOK->setObjectName("btnOK");
    btnOK->setGeometry(0, 4, 75, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // The button is in no layout, so the panel's resize events have to reach eventFilter; without
    // this line the button would stay at the left edge.
    pnlBottom->installEventFilter(this);
    layout->addWidget(pnlBottom);

    // Has to come last: the defaults use the browser and freeze the size set above.
    FormCreate();
}

void TFormHTMLDialog::FormCreate()
{
    SetHTML("<HTML></HTML>");
    SetResizable(false);
    SetTitle("HTML Dialog");
}

void TFormHTMLDialog::SetHTML(const std::string& html)
{
    // The copy lets HTML() return the text as it was given, not as the browser holds it.
    FHTML = html;
    TZelWebBrowserUtils::LoadHTML(*WebBrowser1, html, false);
}

std::string TFormHTMLDialog::Title() const
{
    return windowTitle().toStdString();
}

void TFormHTMLDialog::SetTitle(const std::string& title)
{
    setWindowTitle(DisplayText(title));
}

void TFormHTMLDialog::SetResizable(bool value)
{
    FResizable = value;
    if (value) {
        setMinimumSize(200, 150);
        // Lifts the upper limit that setFixedSize left behind; otherwise the dialog could not
        // grow.
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // Freezes whatever size the dialog has at this moment.
        setFixedSize(size());
    }
    setSizeGripEnabled(value);
}

void TFormHTMLDialog::SetDialogSize(int width, int height)
{
    // A fixed dialog has equal minimum and maximum sizes, so a plain resize would have no effect;
    // setFixedSize moves both limits.
    if (FResizable)
        resize(width, height);
    else
        setFixedSize(width, height);
}

void TFormHTMLDialog::FormResize()
{
    // At a panel width of 502 and a button width of 75, x becomes 427 / 2 = 213; y stays at 4.
    btnOK->move((pnlBottom->width() - btnOK->width()) / 2, btnOK->y());
}

bool TFormHTMLDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pnlBottom && event->type() == QEvent::Resize) FormResize();
    // The event is passed on, so the panel still handles its own resize.
    return QDialog::eventFilter(watched, event);
}

}  // namespace lw
