/*
 * Runs the dialog that edits the custom OAuth 2.0 settings of one account and judges whether they
 * can work. The constructor fills the edits from a record; OK gathers them into a scratch record,
 * has it checked, and closes the dialog when no problem is found. The caller's record changes only
 * through ApplyTo, so Cancel leaves it as it was. One table of fields drives both the copying and
 * the line-break check.
 */
#include "prefs/frmOAuthEndpoints.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>

#include <unistd.h>

#include "rtl/LwSysUtils.h"
#include "ui/untModalUi.h"
#include "ui/untUtilities.h"

namespace lw {

namespace {

// The custom sign-in fields of a record, with the names the user reads.
struct TCustomField {
    std::string TZelAccountInfo::*Field;
    const char* Name;
};
// Order matters: CustomOAuthProblem takes entries 0 and 1 as the two endpoints that must be https
// addresses. A setting left out here is neither copied nor checked for line breaks.
constexpr TCustomField kCustomFields[] = {
    {&TZelAccountInfo::OAuthAuthorizationUrl, "authorization URL"},
    {&TZelAccountInfo::OAuthTokenUrl, "token URL"},
    {&TZelAccountInfo::OAuthScope, "scope"},
    {&TZelAccountInfo::OAuthClientId, "client id"},
    {&TZelAccountInfo::OAuthCAFile, "CA file"},
};

// The layout takes the edit into the dialog and makes it the buddy of the caption's label, so the
// & letter moves the focus there.
QLineEdit* AddField(QFormLayout& form, const char* name, const char* caption, const std::string& value)
{
    auto* edit = new QLineEdit(QString::fromStdString(value));
    edit->setObjectName(name);
    edit->setMinimumWidth(320);
    form.addRow(caption, edit);
    return edit;
}

std::string Text(const QLineEdit* edit)
{
    return Trim(edit->text().toStdString());
}

}  // namespace

void CopyCustomOAuth(const TZelAccountInfo& from, TZelAccountInfo& to)
{
    for (const TCustomField& field : kCustomFields) to.*field.Field = from.*field.Field;
}

std::string CustomOAuthProblem(const TZelAccountInfo& info)
{
    for (const TCustomField& field : kCustomFields)
        if ((info.*field.Field).find_first_of("\r\n") != std::string::npos)
            return Format("The %s cannot contain a line break.", field.Name);
    for (const TCustomField& field : {kCustomFields[0], kCustomFields[1]})
        if (!StartsText("https://", info.*field.Field) || (info.*field.Field).size() <= 8)
            return Format("The %s must be an address that starts with https://.", field.Name);
    if (info.OAuthScope.empty()) return "The scope is needed: the provider's documentation names it.";
    if (info.OAuthClientId.empty())
        return "The client id is needed: the provider gives it when Letterwell is registered there.";
    // The file is tested only when a path was given; an empty one is valid.
    if (!info.OAuthCAFile.empty() && ::access(info.OAuthCAFile.c_str(), R_OK) != 0)
        return "The CA file \"" + info.OAuthCAFile + "\" cannot be read.";
    return {};
}

TOAuthEndpointsForm::TOAuthEndpointsForm(QWidget* parent, const TZelAccountInfo& shown) : QDialog(parent)
{
    setObjectName("OAuthEndpointsForm");
    setWindowTitle("Custom Sign-in");
    auto* form = new QFormLayout(this);
    edtAuthorizationUrl = AddField(*form, "edtAuthorizationUrl", "&Authorization URL", shown.OAuthAuthorizationUrl);
    edtTokenUrl = AddField(*form, "edtTokenUrl", "&Token URL", shown.OAuthTokenUrl);
    edtScope = AddField(*form, "edtScope", "&Scope", shown.OAuthScope);
    edtClientId = AddField(*form, "edtClientId", "C&lient Id", shown.OAuthClientId);
    edtCAFile = AddField(*form, "edtCAFile", "CA &File (optional)", shown.OAuthCAFile);
    edtCAFile->setPlaceholderText("the system's authorities");
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->setObjectName("btnsOAuthEndpoints");
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void TOAuthEndpointsForm::ApplyTo(TZelAccountInfo& info) const
{
    info.OAuthAuthorizationUrl = Text(edtAuthorizationUrl);
    info.OAuthTokenUrl = Text(edtTokenUrl);
    info.OAuthScope = Text(edtScope);
    info.OAuthClientId = Text(edtClientId);
    info.OAuthCAFile = Text(edtCAFile);
}

// Works on a scratch record, of which CustomOAuthProblem reads just the fields ApplyTo sets.
// Returning without QDialog::accept keeps exec running with the input intact.
void TOAuthEndpointsForm::accept()
{
    TZelAccountInfo entered;
    ApplyTo(entered);
    if (const std::string problem = CustomOAuthProblem(entered); !problem.empty()) {
        ShowMessageBox(problem, mb::IconError | mb::Ok);
        return;
    }
    QDialog::accept();
}

}  // namespace lw
