// The Mailbox Cleaning page of the preferences dialog: how long the record of deleted
// messages keeps them, whether it keeps a full copy of each (up to a size), and
// from which size a preview shows only the start of a message.
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "prefs/frmPreferences.h"

namespace lw {

namespace {

// The 64-bit type carries into the multiplication on saving: 2048 MB is 2147483648 bytes, one more
// than a 32-bit int holds.
constexpr std::int64_t BytesPerMB = 1024 * 1024;

// The range also guards filling: QSpinBox clamps setValue to it, so a stored number outside the
// range shows as the nearest bound, and OK then writes that bound.
QSpinBox* MakeSpinBox(QWidget* page, const char* name, int minimum, int maximum, const char* suffix)
{
    auto* box = new QSpinBox(page);
    box->setObjectName(name);
    box->setRange(minimum, maximum);
    box->setSuffix(suffix);
    return box;
}

}  // namespace

void TPreferencesForm::CreateCleaningPage()
{
    // Created without a parent; addTab below hands it to PageControl1, which must therefore exist
    // before this runs.
    tbshtCleaning = new QWidget;
    tbshtCleaning->setObjectName("tbshtCleaning");
    spnedtDeletedKeepDays =
        MakeSpinBox(tbshtCleaning, "spnedtDeletedKeepDays", 1, TZelPreferences::MaxDeletedKeepDays, " days");
    chckbxKeepDeletedCopies = new QCheckBox("Keep a &full copy of messages I delete", tbshtCleaning);
    chckbxKeepDeletedCopies->setObjectName("chckbxKeepDeletedCopies");
    spnedtDeletedCopyLimit =
        MakeSpinBox(tbshtCleaning, "spnedtDeletedCopyLimit", 1, TZelPreferences::MaxDeletedCopyLimitMB, " MB");
    spnedtPreviewLimit = MakeSpinBox(tbshtCleaning, "spnedtPreviewLimit", 0, TZelPreferences::MaxPreviewLimitKB, " KB");
    // Qt shows this text in place of number and suffix at the minimum, so it stands for 0 only
    // while the range starts there.
    spnedtPreviewLimit->setSpecialValueText("Never (always the whole message)");

    auto* form = new QFormLayout;
    form->addRow("&Remember deleted messages for:", spnedtDeletedKeepDays);
    form->addRow(chckbxKeepDeletedCopies);
    form->addRow("   &only messages up to:", spnedtDeletedCopyLimit);
    form->addRow("Preview only the &start of messages over:", spnedtPreviewLimit);
    auto* note = new QLabel(
        "View \u2192 Recently Deleted lists what the server removed. A full copy is downloaded before the "
        "message is deleted, and can be saved from there as an .eml file.",
        tbshtCleaning);
    note->setWordWrap(true);
    auto* layout = new QVBoxLayout(tbshtCleaning);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addStretch(1);
    PageControl1->addTab(tbshtCleaning, "Mail&box Cleaning");

    // toggled fires only when the state changes, so this alone can't set the limit's first enabled
    // state; FillCleaningPage does that itself.
    connect(chckbxKeepDeletedCopies, &QCheckBox::toggled, this, [this](bool on) {
        spnedtDeletedCopyLimit->setEnabled(on);
        GenericChange();
    });
    for (QSpinBox* box : {spnedtDeletedKeepDays, spnedtDeletedCopyLimit, spnedtPreviewLimit})
        connect(box, &QSpinBox::valueChanged, this, [this] { GenericChange(); });
}

void TPreferencesForm::FillCleaningPage()
{
    const TLwRecordSettings settings = AppPreferences->DeletedRecordSettings();
    spnedtDeletedKeepDays->setValue(settings.KeepDays);
    chckbxKeepDeletedCopies->setChecked(settings.Copies.KeepCopies);
    // Whole megabytes only: a stored 1572864 bytes (1.5 MB) shows as 1, and OK writes back
    // 1048576. Anything under 1 MB divides to 0 and is raised to the box's minimum of 1.
    spnedtDeletedCopyLimit->setValue(static_cast<int>(settings.Copies.CopyLimit / BytesPerMB));
    // Needed when copies are off: the new check box is already unchecked, so setChecked(false)
    // emits no toggled and the limit would stay enabled.
    spnedtDeletedCopyLimit->setEnabled(settings.Copies.KeepCopies);
    spnedtPreviewLimit->setValue(AppPreferences->PreviewLimitKB());
}

void TPreferencesForm::ApplyCleaningPage()
{
    // Starts from a fresh record, not the stored one, so a field added to the settings must be set
    // here too or its stored value is lost on OK.
    TLwRecordSettings settings;
    settings.KeepDays = spnedtDeletedKeepDays->value();
    settings.Copies.KeepCopies = chckbxKeepDeletedCopies->isChecked();
    // Read even while the box is disabled, so the chosen limit is kept when copies are switched
    // off.
    settings.Copies.CopyLimit = spnedtDeletedCopyLimit->value() * BytesPerMB;
    AppPreferences->SetDeletedRecordSettings(settings);
    AppPreferences->SetPreviewLimitKB(spnedtPreviewLimit->value());
}

}  // namespace lw
