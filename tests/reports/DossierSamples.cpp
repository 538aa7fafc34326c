/*
 * Builds a filled dossier document whose list lengths come from a DocumentShape, and reads
 * finished PDFs back through poppler's pdftotext and pdfinfo run as child processes.
 * sampleDocument first sets fixed figures, verdict ratings and attribution text, then loops once
 * per shape count, deriving each entry's values from its index so neighbouring entries differ.
 * Both PDF helpers go through one private run helper, which starts a program, waits up to a minute
 * and returns its standard output decoded as UTF-8.
 */
#include "tests/reports/DossierSamples.h"

#include <QProcess>
#include <QRegularExpression>
#include <QUuid>

namespace pv::test {

DossierDocument sampleDocument(const DocumentShape& s)
{
    DossierDocument d;
    // A null shape region gives no region at all; any other region is decoded from UTF-8, so the
    // next-steps page follows it.
    d.request = {kWeekStart, kWeekStart + kWeek, false,
                 s.region ? std::optional<QString>(QString::fromUtf8(s.region)) : std::nullopt};
    // Stamped one minute after the period ends, so the generation time never falls inside the
    // measured week.
    d.generatedAt = kWeekStart + kWeek + 60;
    d.appVersion = QStringLiteral("1.0");
    d.verdict.setRating(UsageCapability::videoCall, CapabilityRating::usable);
    d.verdict.setRating(UsageCapability::streaming, CapabilityRating::comfortable);
    d.verdict.setRating(UsageCapability::browsing, CapabilityRating::comfortable);
    d.attribution.headline = QStringLiteral("Esténként a szolgáltatói szakaszon nő a késleltetés.");
    d.attribution.evidence = {QStringLiteral("Az útválasztó végig 3 ms körül válaszolt."),
                              QStringLiteral("A szolgáltatón túli cím 19 és 23 óra között 80 ms fölé ment.")};
    d.attribution.caveats = {QStringLiteral("Vezetékes összevetés nélkül a Wi-Fi hatása csak becsülhető.")};
    d.sampleCount = 123456;
    d.coverageRatio = 0.934;
    d.containsAggregatedPeriods = true;
    // The week divided into 120 slices gives 5040 s per slice. With the default 120 slices, the
    // last point sits at 119 × 5040 = 599760 s, inside the week; a larger timelineSlices runs past
    // the week's end.
    const double slice = kWeek / 120;
    for (int i = 0; i < s.timelineSlices; ++i) {
        // Slices 40 to 45 are skipped so the timeline has a six-slice hole. The default shape
        // therefore yields 114 points, and a shape with 40 slices or fewer has no hole.
        if (i >= 40 && i < 46)
            continue; // unmeasured slices
        DossierTimelinePoint p;
        p.time = kWeekStart + i * slice;
        // Router values cycle through 3 to 7 ms every five slices. Provider values step by 4 ms
        // from 18 to 82 ms every seventeen slices, so i = 16 gives 82.
        p.routerMilliseconds = 3.0 + (i % 5);
        p.providerMilliseconds = 18.0 + (i % 17) * 4.0;
        // When the shape asks for loss, every ninth slice (0, 9, 18, …) carries 2 % loss; all
        // other slices carry none.
        p.lossRatio = s.loss && i % 9 == 0 ? 0.02 : 0.0;
        d.timeline.push_back(p);
    }
    for (int i = 0; i < s.outages; ++i) {
        // Outage i starts i + 1 hours into the week. Only the last one is left open with no end;
        // the others last 90 + i seconds, so outage 0 ends at 3690 s. A shape with one outage
        // therefore has only an open one.
        const double start = kWeekStart + 3600.0 * (i + 1);
        const bool open = i == s.outages - 1;
        d.outages.push_back({QUuid::createUuid(), start, open ? std::nullopt : std::optional<double>(start + 90 + i),
                             FaultLocation::provider, QStringLiteral("kiesés"), IncidentNature::outage, {}});
    }
    for (int i = 0; i < s.gaps; ++i) {
        // Gaps begin every two hours and last 400 + i seconds, so gap 0 covers 7200 to 7600 s of
        // the week.
        const double start = kWeekStart + 7200.0 * (i + 1);
        d.gaps.push_back({QUuid::createUuid(), start, start + 400 + i});
    }
    // Hour 5 has no median, so the profile always shows one empty hour; every other hour h gets 20
    // + h ms, 0.001 × h and 100 + h.
    for (int h = 0; h < s.hours; ++h)
        d.hourlyProfile.push_back({h, h == 5 ? std::nullopt : std::optional<double>(20.0 + h), 0.001 * h, 100 + h});
    // Identifiers end in the index as two zero-padded decimal digits (i = 3 gives "…:03"). Odd
    // indices get the 5 GHz text and even ones none. The first entry has no fourth value, and the
    // others get -55 - i, so i = 2 gives -57.
    for (int i = 0; i < s.accessPoints; ++i)
        d.accessPoints.push_back({QStringLiteral("aa:bb:cc:dd:ee:%1").arg(i, 2, 10, QLatin1Char('0')),
                                  i % 2 ? std::optional<QString>("5 GHz") : std::nullopt, 500 - i,
                                  i == 0 ? std::nullopt : std::optional<int>(-55 - i), 0.333});
    // The default shape's 800 and 400 samples clear the thirty-per-side rule that DossierTextTest
    // checks, so the comparison is conclusive unless a shape lowers them.
    d.wiredComparison = {s.wifiSamples, s.wifiMedian, 0.012, s.wiredSamples, s.wiredMedian, s.wiredLoss};
    d.medianRouterMs = 4;
    d.medianProviderMs = 31.6;
    d.p95ProviderMs = 88.2;
    d.lossRatio = 0.0123;
    return d;
}

namespace {
QString run(const QString& program, const QStringList& args)
{
    // The exit status is never read. A program that cannot start, or that writes nothing, yields
    // an empty string, which callers see as empty text.
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}
} // namespace

QString pdfPageText(const QString& pdf, int page)
{
    // The same page is given to -f and -l, so only that page is extracted. The output file "-"
    // sends it to standard output, and -enc UTF-8 matches the decoding in run.
    QString text = run(QStringLiteral("pdftotext"),
                       {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                        QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
    // The expression is static, so it is built once for all calls. Collapsing white space,
    // including the form feed pdftotext ends a page with, lets tests compare text regardless of
    // line breaks and layout spacing.
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.replace(space, QStringLiteral(" ")).trimmed();
}

QString pdfInfo(const QString& pdf, int pages)
{
    QStringList args;
    // With pages at zero or below, pdfinfo gets only the file and reports the document as a whole;
    // otherwise it also lists pages 1 to pages one by one.
    if (pages > 0)
        args << QStringLiteral("-f") << QStringLiteral("1") << QStringLiteral("-l") << QString::number(pages);
    args << pdf;
    return run(QStringLiteral("pdfinfo"), args);
}

} // namespace pv::test
