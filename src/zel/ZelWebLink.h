// TZelWebLink: a label that works as a hyperlink. A click opens URL in the system's
// browser (when HyperLinkEnabled and URL is set), then fires OnHyperLinkJump; the
// ordinary click (clicked()) follows in every case. While the mouse is over an
// enabled link it is drawn in HighlightColour, underlined, with the hand cursor.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QLabel>

#include <functional>
#include <string>

namespace lw {

class TZelWebLink : public QLabel {
    Q_OBJECT

public:
    explicit TZelWebLink(QWidget* parent = nullptr);

    [[nodiscard]] QColor HighlightColour() const { return FHighlightColour; }
    void SetHighlightColour(const QColor& colour) { FHighlightColour = colour; }
    [[nodiscard]] const std::string& URL() const noexcept { return FURL; }
    void SetURL(const std::string& url) { FURL = url; }
    [[nodiscard]] bool HyperLinkEnabled() const noexcept { return FHyperLinkEnabled; }
    void SetHyperLinkEnabled(bool value) { FHyperLinkEnabled = value; }
    [[nodiscard]] bool AlwaysHighlight() const noexcept { return FAlwaysHighlight; }
    void SetAlwaysHighlight(bool value);

    // Fired after the URL was opened.
    std::function<void(QObject* sender)> OnHyperLinkJump;

    // What a mouse click does: opens the URL (raising std::runtime_error when the system
    // cannot open it), fires OnHyperLinkJump, then clicked().
    void Click();
    void MouseEnter();
    void MouseLeave();

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void RememberLook();
    void ApplyHighlight();
    void RestoreLook();
    [[nodiscard]] QColor FontColour() const;
    void SetFontColour(const QColor& colour);

    QColor FHighlightColour = Qt::blue;
    std::string FURL;
    bool FHyperLinkEnabled = true;
    bool FAlwaysHighlight = false;
    QColor FSavedColour;
    QFont FSavedFont;
    QCursor FSavedCursor;
};

}  // namespace lw
