// TFormAboutBox: the about box itself, created by TZelAboutBox::Execute for one showing.
// Holding Ctrl+Shift while double-clicking the icon opens the technical report; the
// "Licence" button of the library credit shows the libraries' licence statement.
#pragma once

#include "zel/ZelAboutBox.h"
#include "zel/ZelSystemInfo.h"
#include "zel/ZelVersionInfo.h"
#include "zel/ZelWebLink.h"

#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <memory>
#include <string>

namespace lw {

class TFormAboutBox : public QDialog {
    Q_OBJECT

public:
    // modulePath: the program whose version information is shown (empty: this program).
    explicit TFormAboutBox(QWidget* parent = nullptr, const TZelPlatform& platform = DefaultPlatform(),
                           const std::string& modulePath = {});
    ~TFormAboutBox() override;

    [[nodiscard]] bool ShowLibraryCredit() const noexcept { return FShowLibraryCredit; }
    void SetShowLibraryCredit(bool value);
    [[nodiscard]] bool ShowExtraPanel() const noexcept { return FShowExtraPanel; }
    void SetShowExtraPanel(bool value);

    // The technical report: the version information, operating system and machine facts
    // as one HTML text. Raises "Socket Error" when the local host name cannot be resolved.
    [[nodiscard]] std::string BuildTechnicalReport();
    // The licence statement of the open-source libraries the program is built on.
    [[nodiscard]] static std::string LibraryLicencePage();

    // Handlers (public so that tests can drive them).
    void FormShow();
    void FormKeyDown(Qt::KeyboardModifiers shift);
    void FormKeyUp();
    void EasterEggDblClick();
    void spdbtnLibraryLicenceClick();
    void ArrangePanels();
    void BuildExtraPanel();
    [[nodiscard]] bool ArmedForTechnicalInfo() const noexcept { return FArmedForTechnicalInfo; }
    [[nodiscard]] int DesignedHeight() const noexcept { return FDesignedHeight; }

    TExtraInfoItems ExtraItems;

    QWidget* pnlMain;
    QLabel* Image1;
    QLabel* lblAppName;
    QLabel* lblAppVersion;
    QLabel* lblAppCopyright;
    QLabel* lblAppCompany;
    QWidget* LibraryCreditsPnl;
    QFrame* Bevel2;
    QLabel* Label2;
    TZelWebLink* ZelWebLink1;
    QToolButton* spdbtnLibraryLicence;
    QWidget* pnlBottom;
    QFrame* Bevel1;
    QLabel* lblWindowsVersion;
    QLabel* Label1;
    QLabel* lblMemorySize;
    QPushButton* btnOK;
    QWidget* ExtraPanel;

    TZelVersionInfo ZelVerInfo;
    TZelSystemInfo ZelSysInfo;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildControls();
    void FormCreate(const std::string& modulePath);
    void SetFormHeight(int height);
    void LayoutPanels();
    void WidenToFitLabels();

    bool FArmedForTechnicalInfo = false;
    int FDesignedHeight = 0;
    bool FShowLibraryCredit = false;
    bool FShowExtraPanel = false;
};

}  // namespace lw
