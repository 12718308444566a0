// TZelAboutBox: the about box component the main window holds. Execute shows a
// TFormAboutBox modally (created and freed for each showing) with the program's version
// information, the operating system, the memory size, optionally a credit for the
// open-source libraries and a panel of extra name/value items.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace lw {

struct TExtraInfoItem {
    std::string Name;
    std::string Value;
    // Name, or the class name when Name is empty.
    [[nodiscard]] std::string DisplayName() const { return Name.empty() ? "TExtraInfoItem" : Name; }
};

class TExtraInfoItems : public std::vector<TExtraInfoItem> {
public:
    using std::vector<TExtraInfoItem>::vector;
    // The items whose Name or Value is not empty.
    [[nodiscard]] int CountShownExtraItems() const;
};

class TZelAboutBox {
public:
    TExtraInfoItems ExtraInfo;
    bool ShowExtraPanel = false;
    bool ShowLibraryCredit = false;
    std::function<void(TZelAboutBox* sender)> OnBeforeShow;
    std::function<void(TZelAboutBox* sender)> OnAfterShow;

    // Shows the about box modally over parent (centred on the screen without one).
    void Execute(QWidget* parent = nullptr);
};

}  // namespace lw
