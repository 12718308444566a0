// The main window's remembered layout (window, splitter, columns), the totals of
// the message list and the progress bar of a listing or download.
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QSplitter>

#include <algorithm>

#include "app/frmLetterwellMain.h"
#include "app/untMessageList.h"
#include "ui/untUtilities.h"
#include "prefs/cboZelPreferences.h"
#include "rtl/LwSysUtils.h"
#include "viewer/frameMailMessage.h"

namespace lw {

namespace {

// Shows the list and the preview comfortably on a 1280 x 800 screen.
constexpr QSize DefaultWindowSize(1120, 700);
// Room for the window's frame and title bar, which the default size does not include.
constexpr QSize DefaultFrameAllowance(16, 48);
constexpr int DefaultListShare = 2;  // of 5: the preview takes the other 3
constexpr int MinColumnWidth = 24;
constexpr int MaxColumnWidth = 4000;
constexpr int ProgressSteps = 1000;

bool AllPositive(const std::vector<int>& numbers)
{
    return std::all_of(numbers.begin(), numbers.end(), [](int n) { return n > 0; });
}

}  // namespace

void TMainForm::RestoreLayout()
{
    const TZelWindowLayout layout = AppPreferences->WindowLayout();
    // restoreGeometry moves a window whose place is on no screen any more onto one, and shrinks it to fit.
    if (layout.Geometry.empty() ||
        !restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(layout.Geometry)))) {
        QRect wanted(QPoint(0, 0), DefaultWindowSize);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            wanted.setSize(wanted.size().boundedTo(available.size() - DefaultFrameAllowance));
            wanted.moveCenter(available.center());
        }
        resize(wanted.size());
        move(wanted.topLeft());
    }

    if (layout.SplitterSizes.size() == 2 && AllPositive(layout.SplitterSizes))
        FRestoredSplitterSizes = {layout.SplitterSizes[0], layout.SplitterSizes[1]};
    // Widths remembered before a column came fit the columns before it; the new one keeps its default.
    const std::size_t given = std::min<std::size_t>(layout.ColumnWidths.size(), TMessageListModel::colCount);
    FColumnsRestored = given >= TMessageListModel::colVerdict && AllPositive(layout.ColumnWidths);
    if (FColumnsRestored) {
        for (std::size_t c = 0; c < given; ++c) {
            if (c == TMessageListModel::colSubject) continue;  // it takes the width that is left
            lstvwMessages->setColumnWidth(static_cast<int>(c),
                                          std::clamp(layout.ColumnWidths[c], MinColumnWidth, MaxColumnWidth));
        }
    }
}

void TMainForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (FShownBefore) return;
    FShownBefore = true;
    if (FRestoredSplitterSizes.isEmpty()) {
        const int height = Splitter1->height();
        FRestoredSplitterSizes = {height * DefaultListShare / 5, height - height * DefaultListShare / 5};
    }
    Splitter1->setSizes(FRestoredSplitterSizes);
}

void TMainForm::SaveLayout()
{
    if (!FShownBefore) return;  // nothing the user has seen
    TZelWindowLayout layout;
    layout.Geometry = saveGeometry().toBase64().toStdString();
    const QList<int> sizes = CheckBox1->isChecked() ? Splitter1->sizes() : FSplitterSizes;
    layout.SplitterSizes.assign(sizes.begin(), sizes.end());
    // The widths the columns have when there is room (a narrow window takes from them for a while).
    for (int c = 0; c < TMessageListModel::colCount; ++c)
        layout.ColumnWidths.push_back(lstvwMessages->PreferredColumnWidth(c));
    AppPreferences->SetWindowLayout(layout);
}

void TMainForm::UpdateTotals()
{
    stsbrPanel1->setText(lstvwMessages->TotalsText());
}

bool TMainForm::ProgressDue() const
{
    return !prgrsbrTransfer->isVisible() || !FProgressPainted.isValid() ||
           FProgressPainted.elapsed() >= RepaintIntervalMs;
}

void TMainForm::ShowProgress(std::int64_t done, std::int64_t total, const QString& text)
{
    FProgressPainted.start();
    // Steps of a thousandth: a byte count does not fit the bar's int.
    const std::int64_t step = total > 0 ? std::clamp<std::int64_t>(done, 0, total) * ProgressSteps / total : 0;
    prgrsbrTransfer->setRange(0, ProgressSteps);
    prgrsbrTransfer->setValue(static_cast<int>(step));
    QString format = text;
    prgrsbrTransfer->setFormat(format.replace('%', "%%"));
    prgrsbrTransfer->show();
}

void TMainForm::ShowListingProgress(int done, int total)
{
    if (!ProgressDue() && done < total) return;
    const std::string left = FormatWholeNumber(std::max(total - done, 0));
    ShowProgress(done, total,
                 QString::fromStdString(Format("%s of %s messages, %s left", FormatWholeNumber(done).c_str(),
                                               FormatWholeNumber(total).c_str(), left.c_str())));
}

void TMainForm::ShowDeleteProgress(std::size_t done, std::size_t total)
{
    if (!ProgressDue() && done < total) return;
    ShowProgress(static_cast<std::int64_t>(done), static_cast<std::int64_t>(total),
                 QString::fromStdString(Format("Deleting: %s of %s messages",
                                               FormatWholeNumber(static_cast<std::int64_t>(done)).c_str(),
                                               FormatWholeNumber(static_cast<std::int64_t>(total)).c_str())));
}

void TMainForm::ShowDownloadProgress(std::int64_t done)
{
    const std::int64_t total = std::max<std::int64_t>(ExpectedMsgSize, 0);
    if (!ProgressDue() && done < total) return;
    const std::string left = FormatByteSizeTenths(std::max<std::int64_t>(total - done, 0));
    ShowProgress(done, total,
                 QString::fromStdString(Format("%s of %s, %s left", FormatByteSizeTenths(done).c_str(),
                                               FormatByteSizeTenths(total).c_str(), left.c_str())));
}

void TMainForm::HideProgress()
{
    prgrsbrTransfer->hide();
    FProgressPainted.invalidate();
}

}  // namespace lw
