// Small helpers shared by the program's windows: message boxes captioned with
// the application title, byte sizes as shown in lists, 8-bit text to widget
// text, the inert HTML view, and the word tables for flags.
#pragma once

#include <QIcon>
#include <QString>
#include <QStyle>
#include <QTextBrowser>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/LwDateUtils.h"

namespace lw {

inline constexpr const char* BoolToText[2] = {"False", "True"};
inline constexpr const char* BoolToOnOff[2] = {"Off", "On"};

// Escape and the desktop's Close keys (Ctrl+W) on window run close, by default
// the window's own close(): for the windows beside the main one.
void AddCloseKeys(QWidget& window, std::function<void()> close = {});

// An icon of the desktop's icon theme: the first of names the theme has, else the
// style's own standard icon, so that a desktop without a theme still shows one.
[[nodiscard]] QIcon ThemeIcon(std::initializer_list<const char*> names, QStyle::StandardPixmap fallback);

// "Letterwell" unless the program entry set another title.
[[nodiscard]] const std::string& ApplicationTitle();
void SetApplicationTitle(std::string title);

// Modal message boxes through ModalUi(); flags from mb::, result an id:: value.
int ShowMessageBox(const std::string& text, int flags);
int ShowMessageBoxCaption(const std::string& text, const std::string& caption, int flags);
// ShowMessageBox with a longer text that the user can unfold.
int ShowMessageBoxDetails(const std::string& text, const std::string& details, int flags);
// ShowMessageBoxDetails whose buttons carry labels (see TModalUi::MessageBoxLabelled).
int ShowMessageBoxLabelled(const std::string& text, const std::string& details, int flags,
                           const std::vector<std::string>& labels);
// printf-style format and arguments, then ShowMessageBoxCaption.
int ShowFormattedMessageBox(int flags, const std::string& caption, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The value with the user's thousands separator (QLocale()), no decimals.
[[nodiscard]] std::string FormatWholeNumber(std::int64_t value);
// "1,023 bytes", "2 KB" ... "TB": the unit is chosen by whole division, then the
// quotient is rounded to the nearest whole number, a half going to the even one.
[[nodiscard]] std::string FormatByteSize(std::int64_t bytes);
// The same unit with one decimal ("48.2 MB"; "700 bytes" below a KB), for totals
// where whole units would hide most of a change.
[[nodiscard]] std::string FormatByteSizeTenths(std::int64_t bytes);
// FormatByteSize(high * 2^32 + low), low taken as unsigned.
[[nodiscard]] std::string FormatByteSizeHiLo(std::int32_t high, std::uint32_t low);

// Our 8-bit text as widget text: valid UTF-8 as UTF-8, each run of other bytes as
// Windows-1252 (one stray byte does not change how the rest reads).
[[nodiscard]] QString DisplayText(std::string_view text);
// Text in a declared charset (a part's or a message's, as iconv names it) as UTF-8
// for showing (TextToUtf8ForDisplay): bytes not valid in the charset become U+FFFD;
// without a charset, or with one iconv does not know, DisplayText's rule applies.
[[nodiscard]] std::string CharsetTextToUtf8(std::string_view text, std::string_view charset);
// DisplayText(CharsetTextToUtf8(text, charset)).
[[nodiscard]] QString DisplayTextInCharset(std::string_view text, std::string_view charset);

// A message date as lists and summaries show it: abbreviated day name, the short
// date and the long time of the user's locale (QLocale()), blank-separated.
// 0 (no date) gives an empty text rather than 30 December 1899.
[[nodiscard]] QString FormatDateSent(TDateTime value);

// A QTextBrowser that shows mail HTML inertly: no scripts (Qt runs none), no link
// followed on its own (setOpenLinks(false); anchorClicked tells the caller), and
// no resource read from anywhere: "cid:" images come from the resolver (the
// message's own parts), "data:" images from the document itself, every other
// image is a small placeholder, and style sheets and other resources are empty.
class TLwHtmlBrowser : public QTextBrowser {
public:
    // Returns the bytes of the part with this Content-ID (without "cid:"), or empty.
    using TCidResolver = std::function<QByteArray(const QString& contentId)>;

    explicit TLwHtmlBrowser(QWidget* parent = nullptr);
    void SetCidResolver(TCidResolver resolver) { FCidResolver = std::move(resolver); }
    QVariant loadResource(int type, const QUrl& name) override;

private:
    TCidResolver FCidResolver;
};

// Replaces the browser's document by the HTML text (see DisplayText for the bytes).
void LoadHTMLIntoBrowser(TLwHtmlBrowser& browser, const std::string& text);

// CR LF (as the message layers end lines) as the line feed the text widgets expect;
// a lone CR stays.
[[nodiscard]] std::string WithLineFeeds(std::string_view text);

}  // namespace lw
