/*
 * Turns source-text keys into their installed translations, and formats numbers and printf-style
 * templates without any locale, so a point is the decimal separator everywhere. L looks a key up
 * through the Qt translator under one fixed context. LF runs the looked-up text through
 * formatPrintf, which walks the template once, substitutes FormatArg values and pads each piece.
 * Numbers go through std::to_chars, which never reads a locale. The millisecond and percent
 * helpers build on formatFixed, so every figure they give rounds the same way.
 */
#include "core/records/Localization.h"

#include <QCoreApplication>

#include <array>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <vector>

namespace pv {

namespace {
// Every lookup uses this one context, so translation files must list the keys under it.
constexpr const char* kContext = "Polvarine";

// The translator takes the key's UTF-8 as it stands (and gives the key back when it has no
// translation). Empty before the application exists, or for an empty translation: each form of L()
// then gives its own key back, a QString key unchanged.
QString translation(const char* utf8Key)
{
    if (QCoreApplication::instance() == nullptr)
        return {};
    return QCoreApplication::translate(kContext, utf8Key);
}

// Renders a double with std::to_chars, whose output never depends on the locale. The result is
// plain ASCII, which is why the Latin-1 conversion at the end is enough.
QString numberText(double v, char conv, int precision)
{
    if (std::isnan(v))
        return QStringLiteral("nan");
    if (std::isinf(v))
        return v < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    std::array<char, 512> buf{};
    std::to_chars_result r{};
    // 'f'/'F' selects fixed and 'e'/'E' selects scientific. Every other letter, 'g' included, gets
    // the general form, where a precision of 0 is raised to 1 as printf does (0.5 with %.0g gives
    // "0.5").
    if (conv == 'f' || conv == 'F')
        r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed, precision);
    else if (conv == 'e' || conv == 'E')
        r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific, precision);
    else
        r = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general,
                          precision == 0 ? 1 : precision);
    // A result longer than the 512-byte buffer (for instance from a very large precision) ends
    // here as "?".
    if (r.ec != std::errc())
        return QStringLiteral("?");
    return QString::fromLatin1(buf.data(), static_cast<int>(r.ptr - buf.data()));
}

// Pads on the right when left-aligned, otherwise on the left with spaces or zeros. Zeros go after
// a leading minus, so "-5" at width 4 becomes "-005". A string already as wide as width is
// returned unchanged, never cut.
QString pad(QString s, int width, bool left, bool zero)
{
    if (width <= 0 || s.size() >= width)
        return s;
    const int n = width - static_cast<int>(s.size());
    if (left)
        return s + QString(n, QLatin1Char(' '));
    if (zero) {
        const bool neg = s.startsWith(QLatin1Char('-'));
        return (neg ? QStringLiteral("-") : QString()) + QString(n, QLatin1Char('0')) + s.mid(neg ? 1 : 0);
    }
    return QString(n, QLatin1Char(' ')) + s;
}
} // namespace

QString formatFixed(double value, int precision) { return numberText(value, 'f', precision); }

// Uses the unrounded magnitude, so -0.4 counts as under one. NaN fails the comparison, so it is
// formatted as "nan" rather than reading as under one.
bool readsUnderOneMillisecond(double ms) { return std::fabs(ms) < 1; }

QString millisecondsText(double ms)
{
    if (readsUnderOneMillisecond(ms))
        return L("kevesebb mint 1 ms");
    return formatFixed(ms, 0) + QStringLiteral(" ms");
}

QString millisecondsFigure(double ms)
{
    if (readsUnderOneMillisecond(ms))
        return QStringLiteral("<1");
    return formatFixed(ms, std::fabs(ms) < 10 ? 1 : 0);
}

QString coveragePercentFigure(double ratio)
{
    const double percent = std::clamp(ratio, 0.0, 1.0) * 100.0;
    // A share strictly between none and 1 % shows as 1, and one strictly between 99 % and 100 %
    // shows as 99. Any other share rounds half away from zero: 0.004 gives 1, 0.996 gives 99,
    // 0.125 gives 13, and exactly 0 stays 0.
    const double shown = percent > 0 && percent < 1 ? 1 : percent > 99 && percent < 100 ? 99 : std::round(percent);
    return formatFixed(shown, 0);
}

QString keptStretchText(double seconds)
{
    const double stretch = std::max(0.0, seconds);
    // From a full day up the figure is in days, below that in hours, each rounded to nearest with
    // a floor of 1. So 0 s gives "1 óra", 85000 s gives "24 óra" and 86400 s gives "1 nap".
    // Negative input counts as 0.
    return stretch >= 86400 ? QStringLiteral("%1 nap").arg(std::max<long long>(1, std::llround(stretch / 86400)))
                            : QStringLiteral("%1 óra").arg(std::max<long long>(1, std::llround(stretch / 3600)));
}

QString wholeMillisecondsFigure(double ms)
{
    return readsUnderOneMillisecond(ms) ? QStringLiteral("<1") : formatFixed(ms, 0);
}

// Copies text up to each '%', then reads a specifier as printf does: an optional "N$" position,
// flags, width, precision, ignored length letters, and the conversion letter. Specifiers without a
// position take arguments in order, and positional ones do not move that counter. A spec with no
// matching argument, or one cut off by the end of the template, is copied out verbatim instead.
QString formatPrintf(const QString& format, std::initializer_list<FormatArg> argList)
{
    const std::vector<FormatArg> args(argList);
    QString out;
    out.reserve(format.size() + 16);
    std::size_t nextArg = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out.append(c);
            continue;
        }
        const qsizetype start = i;
        ++i;
        if (i >= n) {
            out.append(c);
            break;
        }
        if (format.at(i) == QLatin1Char('%')) {
            out.append(QLatin1Char('%'));
            continue;
        }
        // Optional position "N$".
        std::size_t position = 0;
        {
            qsizetype j = i;
            std::size_t num = 0;
            while (j < n && format.at(j).isDigit()) {
                num = num * 10 + static_cast<std::size_t>(format.at(j).digitValue());
                ++j;
            }
            // Digits count as a position only when a '$' follows them. Otherwise i stays put and
            // the same digits are read again below as flags and width, so "%05d" means the zero
            // flag with width 5. "%0$d" gives position 0, which falls back to the next argument in
            // order.
            if (j < n && j > i && format.at(j) == QLatin1Char('$')) {
                position = num;
                i = j + 1;
            }
        }
        bool left = false, zero = false, plus = false;
        while (i < n && QStringLiteral("-0+ #").contains(format.at(i))) {
            if (format.at(i) == QLatin1Char('-')) left = true;
            if (format.at(i) == QLatin1Char('0')) zero = true;
            if (format.at(i) == QLatin1Char('+')) plus = true;
            ++i;
        }
        int width = 0;
        while (i < n && format.at(i).isDigit())
            width = width * 10 + format.at(i++).digitValue();
        int precision = -1;
        if (i < n && format.at(i) == QLatin1Char('.')) {
            ++i;
            precision = 0;
            while (i < n && format.at(i).isDigit())
                precision = precision * 10 + format.at(i++).digitValue();
        }
        while (i < n && QStringLiteral("lhqzjt").contains(format.at(i)))
            ++i;
        if (i >= n) {
            out.append(format.mid(start));
            break;
        }
        const char conv = static_cast<char>(format.at(i).toLatin1());
        // The argument slot is taken before the letter is checked. An unknown conversion therefore
        // still uses up the next sequential argument, while its spec is copied out as text.
        const std::size_t index = position > 0 ? position - 1 : nextArg++;
        if (index >= args.size()) {
            out.append(format.mid(start, i - start + 1));
            continue;
        }
        const auto& v = args[index].value();
        QString piece;
        switch (conv) {
        case '@':
        case 's':
            if (const auto* s = std::get_if<QString>(&v)) piece = *s;
            else if (const auto* ll = std::get_if<long long>(&v)) piece = QString::number(*ll);
            else piece = numberText(std::get<double>(v), 'g', 17);
            if (precision >= 0 && conv == 's') piece = piece.left(precision);
            break;
        case 'd':
        case 'i':
        case 'u': {
            // A double is truncated toward zero (2.9 gives 2), and a text argument gives 0.
            long long x = 0;
            if (const auto* ll = std::get_if<long long>(&v)) x = *ll;
            else if (const auto* d = std::get_if<double>(&v)) x = static_cast<long long>(*d);
            piece = QString::number(x);
            if (plus && x >= 0) piece.prepend(QLatin1Char('+'));
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            double x = 0;
            if (const auto* d = std::get_if<double>(&v)) x = *d;
            else if (const auto* ll = std::get_if<long long>(&v)) x = static_cast<double>(*ll);
            piece = numberText(x, conv, precision < 0 ? 6 : precision);
            if (plus && !piece.startsWith(QLatin1Char('-'))) piece.prepend(QLatin1Char('+'));
            break;
        }
        default:
            piece = format.mid(start, i - start + 1);
            break;
        }
        // Zero padding applies only to numeric conversions and is dropped under '-', as in printf.
        out.append(pad(piece, width, left, zero && !left && conv != '@' && conv != 's'));
    }
    return out;
}

QString L(const char* key)
{
    QString translated = translation(key);
    return translated.isEmpty() ? QString::fromUtf8(key) : translated;
}
QString L(const QString& key)
{
    if (key.isEmpty())
        return key;
    // The translator takes UTF-8 bytes, so the key is encoded for the lookup, and the untouched
    // original is returned when there is no translation.
    QString translated = translation(key.toUtf8().constData());
    return translated.isEmpty() ? key : translated;
}

QString LF(const char* key, std::initializer_list<FormatArg> args) { return formatPrintf(L(key), args); }
QString LF(const QString& key, std::initializer_list<FormatArg> args) { return formatPrintf(L(key), args); }

} // namespace pv
