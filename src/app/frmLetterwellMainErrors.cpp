// The application-wide error handler: every exception raised by a handler of
// the program ends here (through guarded()).
#include "app/frmLetterwellMain.h"
#include "app/util/untGuarded.h"
#include "app/util/untModalUi.h"
#include "rtl/LwSysUtils.h"

namespace lw {

void TMainForm::ApplicationEventsException(const std::exception& E)
{
    // The networking layer's errors get their message boxes with the mailbox session;
    // until then every error takes the last branch: a debug note and the error beep.
    const std::string text = Format("%s (%s)", E.what(), ExceptionClassName(E).c_str());
    DebugNote(text);
    ModalUi().Beep();
}

}  // namespace lw
