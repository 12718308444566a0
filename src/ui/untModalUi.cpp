/*
 * Turns the program's modal questions into Qt dialogs and Qt's answers back into plain values. The
 * three message-box methods funnel into MessageBoxLabelled, which decodes the flags, shows the box
 * and maps the clicked button to an id:: value. Callers reach the dialogs through ModalUi(), which
 * prefers the object in CurrentUi; TModalUiOverride sets and restores that pointer. Strings cross
 * the border as UTF-8 in std::string and as QString on the Qt side.
 */
#include "ui/untModalUi.h"

#include <QDesktopServices>
#include <QUrl>
#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace lw {

namespace {

// Null means the Qt implementation. The pointer owns nothing, so an installed object must outlive
// its override.
TModalUi* CurrentUi = nullptr;

QString Q(const std::string& s)
{
    // The size is passed along, so a zero byte inside the text does not cut it short.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string S(const QString& s)
{
    return s.toStdString();
}

struct TButtonSpec {
    QMessageBox::StandardButton button;
    int result;
};

// The order of the entries matters: the default-button flag and the caller's labels both refer to
// buttons by their position here.
std::vector<TButtonSpec> ButtonsOf(int flags)
{
    using B = QMessageBox;
    switch (flags & mb::ButtonsMask) {
        case mb::OkCancel:
            return {{B::Ok, id::Ok}, {B::Cancel, id::Cancel}};
        case mb::AbortRetryIgnore:
            return {{B::Abort, id::Abort}, {B::Retry, id::Retry}, {B::Ignore, id::Ignore}};
        case mb::YesNoCancel:
            return {{B::Yes, id::Yes}, {B::No, id::No}, {B::Cancel, id::Cancel}};
        case mb::YesNo:
            return {{B::Yes, id::Yes}, {B::No, id::No}};
        case mb::RetryCancel:
            return {{B::Retry, id::Retry}, {B::Cancel, id::Cancel}};
        // mb::Ok is 0 and lands here, as does a button value not listed above.
        default:
            return {{B::Ok, id::Ok}};
    }
}

QMessageBox::Icon IconOf(int flags)
{
    // The icon is a number within the mask, not a set of bits: IconWarning (0x30) equals IconError
    // | IconQuestion, so testing single bits would confuse them.
    switch (flags & mb::IconMask) {
        case mb::IconError:
            return QMessageBox::Critical;
        case mb::IconQuestion:
            return QMessageBox::Question;
        case mb::IconWarning:
            return QMessageBox::Warning;
        case mb::IconInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// "Message File (*.msg)|*.msg|Any File (*.*)|*.*" -> "Message File (*.msg);;Any File (*.*)" with
// each entry's pattern list taken from the pattern half.
QString QtFilter(const std::string& filter)
{
    const QStringList parts = Q(filter).split('|');
    QStringList entries;
    // Steps over whole pairs; a last description without a pattern is left out.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i];
        const qsizetype paren = description.indexOf('(');
        if (paren >= 0) description = description.left(paren).trimmed();
        QString patterns = parts[i + 1];
        // Qt separates patterns by spaces: "*.htm;*.html" becomes "*.htm *.html".
        patterns.replace(';', ' ');
        // As a wildcard "*.*" asks for a dot in the name; "*" also shows files without one. The
        // second entry of the example thus ends up as "Any File (*)".
        if (patterns == "*.*") patterns = "*";
        entries << QString("%1 (%2)").arg(description, patterns);
    }
    return entries.join(";;");
}

}  // namespace

int TQtModalUi::MessageBox(const std::string& text, const std::string& caption, int flags)
{
    return MessageBoxDetails(text, {}, caption, flags);
}

int TQtModalUi::MessageBoxDetails(const std::string& text, const std::string& details, const std::string& caption,
                                  int flags)
{
    return MessageBoxLabelled(text, details, caption, flags, {});
}

int TQtModalUi::MessageBoxLabelled(const std::string& text, const std::string& details, const std::string& caption,
                                   int flags, const std::vector<std::string>& labels)
{
    QMessageBox box(IconOf(flags), Q(caption), Q(text), QMessageBox::NoButton, QApplication::activeWindow());
    if (!details.empty()) box.setDetailedText(Q(details));
    // Texts often carry what a message says (an attachment's name): never drawn as HTML.
    box.setTextFormat(Qt::PlainText);
    const auto choices = ButtonsOf(flags);
    std::vector<QAbstractButton*> buttons;
    for (const auto& choice : choices) buttons.push_back(box.addButton(choice.button));
    // Extra labels are ignored, and buttons beyond the last label keep their own text. The result
    // still follows the button's position, not its text.
    for (std::size_t i = 0; i < buttons.size() && i < labels.size(); ++i) buttons[i]->setText(Q(labels[i]));
    // DefButton2 is 0x100, which shifts down to index 1, the second button. An index past the last
    // button leaves the choice to Qt.
    const std::size_t defaultIndex = static_cast<std::size_t>((flags & mb::DefButtonMask) >> 8);
    if (defaultIndex < buttons.size()) box.setDefaultButton(static_cast<QPushButton*>(buttons[defaultIndex]));
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == clicked) return choices[i].result;
    // Reached when the box reports none of our buttons as clicked. A lone button then answers for
    // itself; otherwise the result is Cancel, even if the box had no such button.
    return choices.size() == 1 ? choices[0].result : id::Cancel;
}

bool TQtModalUi::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    bool ok = false;
    const QString answer =
        QInputDialog::getText(QApplication::activeWindow(), Q(caption), Q(prompt), QLineEdit::Normal, Q(value), &ok);
    // Confirming an empty text is an answer too and empties value; cancelling leaves it alone.
    if (ok) value = S(answer);
    return ok;
}

bool TQtModalUi::SaveFile(const TSaveFileRequest& request, std::string& fileName, int& filterIndex)
{
    QFileDialog dialog(QApplication::activeWindow(), Q(request.Title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QStringList filters = QtFilter(request.Filter).split(";;");
    // An empty Filter still splits into a list with one empty entry, which must not reach the
    // dialog.
    if (!request.Filter.empty()) dialog.setNameFilters(filters);
    QString ext = Q(request.DefaultExt);
    // Accepts "*.msg" as well as "msg"; Qt wants the bare suffix.
    if (ext.startsWith("*.")) ext = ext.mid(2);
    if (!ext.isEmpty()) dialog.setDefaultSuffix(ext);
    // A filter with one extension (e.g. "*.eml") makes that the suffix a typed name gets.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, ext](const QString& filter) {
        // "Message File (*.eml)" gives "eml)" after the "(*." and then "eml". Several patterns
        // leave a space in the text and "(*)" has no "(*.", so both fall back to the request's own
        // extension.
        const qsizetype from = filter.lastIndexOf("(*.");
        const QString pattern = from < 0 ? QString() : filter.mid(from + 3).chopped(1);
        const bool single = !pattern.isEmpty() && !pattern.contains(' ') && !pattern.contains('*');
        dialog.setDefaultSuffix(single ? pattern : ext);
    });
    if (!request.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.Folder.empty()) dialog.setDirectory(Q(request.Folder));
    // Comes after setDirectory, so that a folder within FileName wins over Folder.
    if (!request.FileName.empty()) dialog.selectFile(Q(request.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = S(dialog.selectedFiles().constFirst());
    // indexOf gives -1 when the dialog's filter is not in our list, as with an empty Filter; that
    // is reported as entry 0.
    filterIndex = std::max<int>(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    return true;
}

bool TQtModalUi::BrowseFolder(const std::string& title, const std::string& root, std::string& folder)
{
    const QString start = Q(folder.empty() ? root : folder);
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), Q(title), start);
    // Qt returns an empty string when the user cancels.
    if (chosen.isEmpty()) return false;
    folder = S(chosen);
    return true;
}

void TQtModalUi::Beep()
{
    QApplication::beep();
}

TModalUi& ModalUi()
{
    static TQtModalUi qtUi;
    return CurrentUi ? *CurrentUi : qtUi;
}

// Overrides may be nested, since each remembers the one before it; they must end in reverse order,
// or an older pointer is put back too early.
TModalUiOverride::TModalUiOverride(TModalUi& ui) : FPrevious(CurrentUi)
{
    CurrentUi = &ui;
}

TModalUiOverride::~TModalUiOverride()
{
    CurrentUi = FPrevious;
}

bool TQtModalUi::OpenBrowser(const std::string& url)
{
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

bool TQtModalUi::OpenFile(const std::string& path)
{
    // fromLocalFile keeps characters such as "#" and "?" as part of the path, where parsing the
    // text as a URL would split it there.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

}  // namespace lw
