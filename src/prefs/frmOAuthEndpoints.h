// The settings of a custom OAuth 2.0 sign-in (a provider other than the presets): the
// authorization and token endpoints, the scope, the client id and, for a private
// provider, a file of authorities to trust. Opened from the account page of Preferences.
#pragma once

#include <QDialog>

#include <string>

#include "prefs/cboZelPreferences.h"

class QLineEdit;

namespace lw {

// Copies the custom sign-in settings (endpoints, scope, client id, CA file) of one record
// to another.
void CopyCustomOAuth(const TZelAccountInfo& from, TZelAccountInfo& to);
// Why these custom sign-in settings cannot work, "" when they can: both endpoints are
// https URLs, the scope and the client id are set, no field holds a line break, and a
// CA file given is readable.
[[nodiscard]] std::string CustomOAuthProblem(const TZelAccountInfo& info);

class TOAuthEndpointsForm : public QDialog {
public:
    // Shows the custom sign-in settings of shown.
    TOAuthEndpointsForm(QWidget* parent, const TZelAccountInfo& shown);

    // The fields into info's custom sign-in settings.
    void ApplyTo(TZelAccountInfo& info) const;
    // OK: refuses settings that cannot work, in a box; the dialog stays open then.
    void accept() override;

    QLineEdit* edtAuthorizationUrl;
    QLineEdit* edtTokenUrl;
    QLineEdit* edtScope;
    QLineEdit* edtClientId;
    QLineEdit* edtCAFile;
};

}  // namespace lw
