// THelpForm: the built-in help, two HTML pages ("Overview" and "Preferences") in tabs.
// Created for one modal showing by the main window's "Index..." command.
#pragma once

#include "ui/untUtilities.h"

#include <QDialog>
#include <QPushButton>
#include <QTabWidget>

#include <string>

namespace lw {

class THelpForm : public QDialog {
    Q_OBJECT

public:
    explicit THelpForm(QWidget* parent = nullptr);

    // The pages' HTML: each line followed by CR LF, then one more empty line.
    [[nodiscard]] static std::string OverviewPageText();
    [[nodiscard]] static std::string PreferencesPageText();

    QWidget* pnlBottom;
    QPushButton* btnClose;
    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    TLwHtmlBrowser* wbrwsrHelpOverview;
    TLwHtmlBrowser* wbrwsrHelpPrefs;

private:
    void FormCreate();
};

}  // namespace lw
