/*
 * Turns dossier values into the text the pages print: local dates, with the UTC offset added where
 * the clock repeats, names stripped of bidirectional controls, milliseconds, percentages,
 * durations, and a quoted name with its matching article; each function stands alone and keeps no
 * state.
 */
#include "reports/DossierFormat.h"

#include "core/app/IncidentTexts.h"
#include "core/records/LocaleDates.h"
#include "core/records/Localization.h"

#include <QDateTime>

#include <cmath>
#include <algorithm>

namespace pv {

QString DossierFormat::dateText(Timestamp instant)
{
    // The instant is in seconds; flooring to whole milliseconds keeps a fractional instant inside
    // its minute instead of rounding it forward.
    const auto msecs = static_cast<qint64>(std::floor(instant * 1000.0));
    const QString text = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).toString(QStringLiteral("yyyy. MM. dd. HH:mm"));
    // In the hour a clock change repeats, one local text names two instants, so the UTC offset is
    // appended to tell them apart.
    return isRepeatedLocalTime(instant) ? text + QStringLiteral(" (") + utcOffsetText(instant) + QLatin1Char(')') : text;
}

QString DossierFormat::withoutDirectionalControls(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        // These are the Unicode bidirectional formatting characters (the Arabic letter mark, the
        // left-to-right and right-to-left marks, embeddings, overrides and isolates); every other
        // character is copied as it stands.
        const bool control = u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
                             (u >= 0x2066 && u <= 0x2069);
        if (!control)
            out += c;
    }
    return out;
}

QString DossierFormat::millisecondsText(std::optional<double> milliseconds, bool brief)
{
    if (!milliseconds)
        return missingValue();
    if (brief)
        return wholeMillisecondsFigure(*milliseconds) + QStringLiteral(" ms");
    return pv::millisecondsText(*milliseconds);
}

QString DossierFormat::quotedWithArticle(const QString& quoted, bool capital)
{
    static const QString vowels = QStringLiteral("aáeéiíoóöőuúüű");
    // The Hungarian article is "az" before a vowel and "a" otherwise, judged by the lowered first
    // character; an empty text takes "a". For example, "Otthon" gives "az „Otthon”", and with
    // capital set, "Az „Otthon”".
    const bool vowel = !quoted.isEmpty() && vowels.contains(quoted.front().toLower());
    const QString article = vowel ? QStringLiteral("az") : QStringLiteral("a");
    return (capital ? article.front().toUpper() + article.mid(1) : article) + QStringLiteral(" „") + quoted +
           QStringLiteral("”");
}

QString DossierFormat::percentText(double ratio, int digits)
{
    // A negative digit count is treated as zero; a ratio of 0.1234 at one digit prints 12.3 in
    // formatFixed's notation, then a percent sign.
    return formatFixed(ratio * 100.0, digits < 0 ? 0 : digits) + QLatin1Char('%');
}

QString DossierFormat::durationText(double seconds)
{
    // Outside the durations of a period: clamp instead of overflowing the rounding.
    constexpr double limit = 9.0e18;
    if (std::isnan(seconds))
        seconds = 0;
    seconds = std::clamp(seconds, -limit, limit);
    // NaN becomes zero and the clamp keeps llround within long long. Under a day, the unrounded
    // seconds go to the incident-length wording, while a negative count prints as a plain number
    // of seconds. From a day up, days are shown to one decimal: 129600 s gives 1.5 days.
    const long long s = std::llround(seconds);
    // Under a day, the rule the screens word an incident's length by.
    if (s < 86400)
        return s < 0 ? QString::number(s) + QStringLiteral(" mp") : presentation::incidentDurationText(0, seconds);
    return formatFixed(static_cast<double>(s) / 86400.0, 1) + QStringLiteral(" nap");
}

} // namespace pv
