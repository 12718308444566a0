/*
 * Turns a text label into a link by swapping its colour, font and cursor while the mouse is over
 * it. MouseEnter saves the current look before any highlight and MouseLeave puts back what was
 * saved, so the two must come in pairs. A left release inside the label runs Click, which opens
 * the address before it notifies anyone.
 */
#include "zel/ZelWebLink.h"

#include "ui/untGuarded.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

#include <stdexcept>

namespace lw {

TZelWebLink::TZelWebLink(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    RememberLook();
}

QColor TZelWebLink::FontColour() const
{
    return palette().color(foregroundRole());
}

void TZelWebLink::SetFontColour(const QColor& colour)
{
    QPalette p = palette();
    p.setColor(foregroundRole(), colour);
    setPalette(p);
}

void TZelWebLink::RememberLook()
{
    FSavedColour = FontColour();
    FSavedFont = font();
    FSavedCursor = cursor();
}

void TZelWebLink::ApplyHighlight()
{
    SetFontColour(FHighlightColour);
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    setCursor(Qt::PointingHandCursor);
}

void TZelWebLink::RestoreLook()
{
    setFont(FSavedFont);
    SetFontColour(FSavedColour);
    setCursor(FSavedCursor);
}

void TZelWebLink::SetAlwaysHighlight(bool value)
{
    if (value == FAlwaysHighlight) return;
    FAlwaysHighlight = value;
    if (value)
        ApplyHighlight();
    else
        RestoreLook();
}

void TZelWebLink::MouseEnter()
{
    // Saved even when no highlight follows, because MouseLeave restores unconditionally.
    RememberLook();
    if (isEnabled() && FHyperLinkEnabled && !FURL.empty()) ApplyHighlight();
}

void TZelWebLink::MouseLeave()
{
    RestoreLook();
}

void TZelWebLink::Click()
{
    if (FHyperLinkEnabled && !FURL.empty()) {
        const QUrl url(QString::fromStdString(FURL));
        // A refused address throws here, so neither the callback nor clicked() runs.
        if (!QDesktopServices::openUrl(url)) throw std::runtime_error("Unable to open the link " + FURL);
        if (OnHyperLinkJump) OnHyperLinkJump(this);
    }
    emit clicked();
}

void TZelWebLink::enterEvent(QEnterEvent* event)
{
    QLabel::enterEvent(event);
    MouseEnter();
}

void TZelWebLink::leaveEvent(QEvent* event)
{
    QLabel::leaveEvent(event);
    MouseLeave();
}

void TZelWebLink::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // Releasing outside the label cancels the click. RunGuarded is there because Click can throw
    // inside a Qt event handler.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        RunGuarded([this] { Click(); });
}

}  // namespace lw
