/*
 * Collects small helpers for the windows: icons, message boxes, display texts for numbers, sizes
 * and dates, the HTML view and the close keys. The message-box functions add the shared
 * application title where no caption is given and hand over to ModalUi(). Sizes and numbers all go
 * through GroupingLocale, so they look alike. TLwHtmlBrowser answers resource requests itself,
 * which keeps a displayed page from reading local files.
 */
#include "ui/untUtilities.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QKeySequence>
#include <QWidget>
#include <QImage>
#include <QLocale>
#include <QTextDocument>
#include <QTime>
#include <QUrl>

#include <cmath>
#include <cstdarg>

#include "ui/untModalUi.h"
#include "rtl/LwCharset.h"
#include "rtl/LwSysUtils.h"

namespace lw {

namespace {

// A static inside a function exists from its first use, so the title can be read during static
// initialisation too. ApplicationTitle returns a reference to this very string, so a held
// reference sees later changes.
std::string& Title()
{
    static std::string title = "Letterwell";
    return title;
}

// The locale's long time format without its time-zone field ("t"): our dates are
// local times already, and the zone name would only repeat that on every line.
QString LongTimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        // Text between single quotes is literal in a Qt time format, so a "t" there stays. A
        // doubled quote toggles twice and changes nothing. "HH:mm:ss t" becomes "HH:mm:ss" once
        // the left-over space is trimmed.
        if (c == u'\'') quoted = !quoted;
        if (c == u't' && !quoted) continue;
        out += c;
    }
    return out.trimmed();
}

QImage PlaceholderImage()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(0xD0, 0xD0, 0xD0));
    return image;
}

}  // namespace

QIcon ThemeIcon(std::initializer_list<const char*> names, QStyle::StandardPixmap fallback)
{
    // The names are tried in order and the first one the theme has wins; the style's own icon
    // serves when none is found.
    for (const char* name : names)
        if (QIcon::hasThemeIcon(name)) return QIcon::fromTheme(name);
    return QApplication::style()->standardIcon(fallback);
}

const std::string& ApplicationTitle()
{
    return Title();
}

void SetApplicationTitle(std::string title)
{
    Title() = std::move(title);
}

int ShowMessageBox(const std::string& text, int flags)
{
    return ShowMessageBoxCaption(text, ApplicationTitle(), flags);
}

int ShowMessageBoxCaption(const std::string& text, const std::string& caption, int flags)
{
    return ModalUi().MessageBox(text, caption, flags);
}

int ShowMessageBoxDetails(const std::string& text, const std::string& details, int flags)
{
    return ModalUi().MessageBoxDetails(text, details, ApplicationTitle(), flags);
}

int ShowMessageBoxLabelled(const std::string& text, const std::string& details, int flags,
                           const std::vector<std::string>& labels)
{
    return ModalUi().MessageBoxLabelled(text, details, ApplicationTitle(), flags, labels);
}

int ShowFormattedMessageBox(int flags, const std::string& caption, const char* format, ...)
{
    va_list args;
    // va_start needs the last named parameter, and that one must not be a reference. Hence format
    // stays last, after caption.
    va_start(args, format);
    const std::string text = FormatV(format, args);
    va_end(args);
    return ShowMessageBoxCaption(text, caption, flags);
}

namespace {

// The user's locale, always with its thousands separator.
QLocale GroupingLocale()
{
    QLocale locale;
    // Clears the one option that drops the separator, which Qt's C locale sets, and keeps the
    // user's other number options.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale;
}

}  // namespace

std::string FormatWholeNumber(std::int64_t value)
{
    return GroupingLocale().toString(static_cast<qlonglong>(value)).toStdString();
}

namespace {

// bytes in the unit FormatByteSize chooses, with decimals digits after the point.
std::string FormatByteSizeIn(std::int64_t bytes, int decimals)
{
    struct TUnit {
        std::int64_t size;
        const char* name;
    };
    static constexpr TUnit Units[] = {
        {std::int64_t(1) << 10, " KB"},
        {std::int64_t(1) << 20, " MB"},
        {std::int64_t(1) << 30, " GB"},
        {std::int64_t(1) << 40, " TB"},
    };
    // Negative values end here as well, whatever their size.
    if (bytes < 1024) return FormatWholeNumber(bytes) + " bytes";
    for (std::size_t i = 0; i < std::size(Units); ++i) {
        const TUnit& unit = Units[i];
        // Takes the first unit whose whole quotient is below 1024. For 3145728 bytes KB gives
        // 3072, too many, and MB gives 3, so the text is "3 MB". The last unit has no upper limit.
        if (bytes / unit.size < 1024 || i + 1 == std::size(Units)) {
            const double quotient = static_cast<double>(bytes) / static_cast<double>(unit.size);
            // 1536 bytes are 1.5 KB with one decimal. Without decimals they become 2 KB, and so do
            // 2560 bytes (2.5), as halves go to the even number.
            if (decimals > 0) return GroupingLocale().toString(quotient, 'f', decimals).toStdString() + unit.name;
            // nearbyint rounds a half to the even neighbour in the default rounding mode.
            return FormatWholeNumber(static_cast<std::int64_t>(std::nearbyint(quotient))) + unit.name;
        }
    }
    return {};  // not reached: the last unit always applies
}

}  // namespace

std::string FormatByteSize(std::int64_t bytes)
{
    return FormatByteSizeIn(bytes, 0);
}

std::string FormatByteSizeTenths(std::int64_t bytes)
{
    return FormatByteSizeIn(bytes, 1);
}

std::string FormatByteSizeHiLo(std::int32_t high, std::uint32_t low)
{
    // Multiplying instead of shifting also suits a negative high half. high 1 and low 0 make
    // 4294967296 bytes, shown as "4 GB".
    return FormatByteSize(static_cast<std::int64_t>(high) * 4294967296LL + static_cast<std::int64_t>(low));
}

QString DisplayText(std::string_view text)
{
    return QString::fromStdString(Utf8OrWindows1252(text));
}

std::string CharsetTextToUtf8(std::string_view text, std::string_view charset)
{
    return TextToUtf8ForDisplay(text, charset);
}

QString DisplayTextInCharset(std::string_view text, std::string_view charset)
{
    return DisplayText(CharsetTextToUtf8(text, charset));
}

QString FormatDateSent(TDateTime value)
{
    // Zero stands for no date and gives an empty text.
    if (value == 0) return {};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(value, year, month, day);
    DecodeTime(value, hour, minute, second, msec);
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    const QLocale locale;
    return locale.dayName(date.dayOfWeek(), QLocale::ShortFormat) + ' ' + locale.toString(date, QLocale::ShortFormat) +
           ' ' + locale.toString(time, LongTimeFormatWithoutZone(locale));
}

TLwHtmlBrowser::TLwHtmlBrowser(QWidget* parent) : QTextBrowser(parent)
{
    // A click on a link must not navigate the view or start a browser by itself; Qt still emits
    // anchorClicked for it.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant TLwHtmlBrowser::loadResource(int type, const QUrl& name)
{
    // A null result would make the document read local files itself, so every
    // other case answers with something of our own.
    if (name.scheme().compare("data", Qt::CaseInsensitive) == 0) return {};
    // An empty byte array is still a valid QVariant, unlike a null one, so a style sheet, for
    // instance, simply comes out empty.
    if (type != QTextDocument::ImageResource) return QVariant(QByteArray());
    if (name.scheme().compare("cid", Qt::CaseInsensitive) == 0 && FCidResolver) {
        // For "cid:part1@host" the resolver is asked for "part1@host". Bytes that are no readable
        // image fall through to the grey placeholder.
        const QImage image = QImage::fromData(FCidResolver(name.path()));
        if (!image.isNull()) return image;
    }
    return PlaceholderImage();
}

void LoadHTMLIntoBrowser(TLwHtmlBrowser& browser, const std::string& text)
{
    browser.setHtml(DisplayText(text));
}

std::string WithLineFeeds(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Drops a carriage return only right before a line feed: "a\r\nb\rc" becomes "a\nb\rc",
        // with the lone one kept.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

void AddCloseKeys(QWidget& window, std::function<void()> close)
{
    auto* action = new QAction(&window);
    action->setObjectName("actnCloseWindow");
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    // The platform's close keys may already contain Ctrl+W, so it is added only when absent.
    if (const QKeySequence ctrlW(Qt::CTRL | Qt::Key_W); !keys.contains(ctrlW)) keys.append(ctrlW);
    keys.append(QKeySequence(Qt::Key_Escape));
    action->setShortcuts(keys);
    // The keys work whichever widget inside the window has the focus.
    action->setShortcutContext(Qt::WindowShortcut);
    window.addAction(action);
    // The window is also the context object, so the connection ends with it and the captured
    // reference is not used afterwards. An empty close falls back to closing the window directly.
    QObject::connect(action, &QAction::triggered, &window, [&window, close = std::move(close)] {
        if (close) {
            close();
        } else {
            window.close();
        }
    });
}

}  // namespace lw
