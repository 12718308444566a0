/*
 * Runs the about dialog between two optional callbacks and counts the extra items that have
 * something to show.
 */
#include "zel/ZelAboutBox.h"

#include "zel/frmAboutBox.h"

#include <algorithm>
#include <memory>

namespace lw {

int TExtraInfoItems::CountShownExtraItems() const
{
    return static_cast<int>(
        std::count_if(begin(), end(), [](const TExtraInfoItem& i) { return !i.Name.empty() || !i.Value.empty(); }));
}

void TZelAboutBox::Execute(QWidget* parent)
{
    auto form = std::make_unique<TFormAboutBox>(parent);
    // This runs before the settings are copied to the form, so the handler can still change them.
    if (OnBeforeShow) OnBeforeShow(this);
    form->SetShowLibraryCredit(ShowLibraryCredit);
    form->SetShowExtraPanel(ShowExtraPanel);
    form->ExtraItems = ExtraInfo;
    form->exec();
    if (OnAfterShow) OnAfterShow(this);
}

}  // namespace lw
