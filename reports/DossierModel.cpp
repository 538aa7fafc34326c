/*
 * Derives the dossier's wording and page list from a built DossierDocument: the outage share of
 * measured time, notes on how far raw samples reach and where only roll-ups remain, the coverage
 * explanation, the headline, and the outage and IPv6 sentences, plus the titles of incident
 * natures and pages. The notes share helpers that pick minute or hour roll-ups from the period's
 * length and word the raw stretch by the retention in force. The paginator picks a document's
 * pages by what it holds, and DossierError composes its message once, when it is constructed.
 */
#include "reports/DossierModel.h"

#include "core/app/IncidentTexts.h"
#include "core/records/Localization.h"
#include "reports/DossierFormat.h"
#include "reports/DossierPageRules.h"

#include <algorithm>
#include <iterator>
#include <cmath>

namespace pv {

std::optional<double> DossierDocument::outageShareOfMeasuredTime() const
{
    // Measured time is the period's length times its coverage. The negated comparison also turns a
    // NaN into no share. Example: 10 days at 0.5 coverage is 5 days measured, and 12 hours of true
    // outages in it give 0.1.
    const double measured = request.duration() * coverageRatio;
    if (!(measured > 0))
        return std::nullopt;
    double outageTime = 0;
    for (const OutageRecord& outage : outages)
        if (outage.isOutage())
            outageTime += outage.duration();
    return outageTime / measured;
}

namespace {

// Beyond a week the roll-ups read are hour buckets, up to it minute buckets.
bool readsHourBuckets(const DossierRequest& request) { return request.duration() > 604800; }
QString rollupKind(const DossierRequest& request)
{
    // The adjective for hourly or minute roll-ups, chosen by the same one-week rule as
    // readsHourBuckets.
    return readsHourBuckets(request) ? QStringLiteral("óránkénti") : QStringLiteral("percenkénti");
}

// The stretch from the first raw sample to the period's end.
QString rawStretchText(const DossierRequest& request, Timestamp from) { return keptStretchText(request.end - from); }

// The stretch whose raw samples the retention in force keeps (a prune leaves up to a day more);
// without the retention, the stretch from the first raw sample.
QString retainedRawText(const DossierRequest& request, Timestamp from)
{
    // With a retention, the stretch worded is the retention's own length, however early the first
    // raw sample lies; without one, it runs from `from` to the period's end.
    return rawStretchText(request, request.rawRetentionSeconds ? request.end - *request.rawRetentionSeconds : from);
}

} // namespace

std::optional<std::pair<Timestamp, Timestamp>> DossierDocument::unmeasuredRawStretch() const
{
    // Nothing to report when only roll-ups exist, when no raw start is known, or when no retention
    // is set.
    if (onlyRollups || !detailedFiguresFrom || !request.rawRetentionSeconds)
        return std::nullopt;
    // Only a gap says nothing was measured: raw samples pruned under a shorter retention chosen
    // before left their roll-ups.
    const Timestamp kept = std::max(request.start, request.end - *request.rawRetentionSeconds);
    // A gap that begins before the raw start and ends no more than 300 s ahead of it explains
    // where the raw samples start. Only its part after the kept boundary counts, and only when
    // that part is longer than kRawPauseSeconds. Example: kept from day 0, raw from day 2, gap
    // from day 1 to day 2: the pair returned is day 1 to day 2.
    for (const MeasurementGap& gap : gaps)
        if (gap.end >= *detailedFiguresFrom - 300 && gap.start < *detailedFiguresFrom &&
            gap.end - std::max(gap.start, kept) > kRawPauseSeconds)
            return std::pair{std::max(gap.start, kept), gap.end};
    return std::nullopt;
}

QString DossierDocument::rawFiguresStretchText() const
{
    if (!detailedFiguresFrom)
        return QString();
    // The raw figures reach back to the retention boundary (clamped to the period start) when they
    // begin within kRawPauseSeconds of it; the stretch is then worded by the retention, otherwise
    // from the actual first raw sample.
    const bool reachesBack =
        request.rawRetentionSeconds &&
        *detailedFiguresFrom - std::max(request.start, request.end - *request.rawRetentionSeconds) <= kRawPauseSeconds;
    return reachesBack ? retainedRawText(request, *detailedFiguresFrom) : rawStretchText(request, *detailedFiguresFrom);
}

std::optional<QString> DossierDocument::detailedFiguresNote() const
{
    const QString kind = rollupKind(request);
    // Only roll-ups takes precedence over a raw start; a document with neither gets no note.
    if (onlyRollups)
        return QStringLiteral("Ebből az időszakból nyers mérés nem maradt: a számok %1 összesítésből készültek, a "
                              "válaszidők az időszeletek jellemző értékeiből.")
            .arg(kind);
    if (!detailedFiguresFrom)
        return std::nullopt;
    // The earlier part is worded in days when the raw stretch lasts a day or more, otherwise in
    // hours.
    const bool days = request.end - *detailedFiguresFrom >= 86400;
    const QString earlier = days ? QStringLiteral("napokból") : QStringLiteral("órákból");
    return QStringLiteral("A részletes számok az utolsó %1 nyers méréseiből készültek; a korábbi %2 %3 "
                          "összesítés maradt.")
        .arg(rawFiguresStretchText(), earlier, kind);
}

std::optional<QString> DossierDocument::aggregatedPeriodsNote() const
{
    if (!containsAggregatedPeriods)
        return std::nullopt;
    const QString kind = rollupKind(request);
    // Three cases: only roll-ups are left; raw figures exist, so the retention text is used, plus
    // the dates of an unmeasured stretch when a gap explains where the raw samples begin;
    // otherwise a general sentence.
    const QString kept =
        onlyRollups ? QStringLiteral("Ebből az időszakból nyers mérés már nem maradt, csak %1 összesítés.").arg(kind)
        : detailedFiguresFrom
            ? QStringLiteral("Az időszak egy része régebbi, mint az utolsó %1, amelynek nyers méréseit a tároló "
                             "megőrzi: arról csak %2 összesítés maradt.")
                      .arg(retainedRawText(request, *detailedFiguresFrom), kind) +
                  (unmeasuredRawStretch()
                       ? QStringLiteral(" %1 és %2 között nem futott a mérés, ezért arról az időről nincs adat.")
                             .arg(DossierFormat::dateText(unmeasuredRawStretch()->first),
                                  DossierFormat::dateText(unmeasuredRawStretch()->second))
                       : QString())
            : QStringLiteral("Az időszak egy részéről csak %1 összesítés maradt.").arg(kind);
    // The closing sentence names minute or hour buckets by the same rule as rollupKind, so it
    // matches the roll-up kind named before it.
    return kept + QStringLiteral(" Az idővonal minden időszeletet ugyanígy számol: a benne kezdődő %1 jellemző "
                                 "értékeinek mediánjával, a nyers mérésekből számolt napokon is, így a két rész "
                                 "összevethető.")
                      .arg(readsHourBuckets(request) ? QStringLiteral("órák") : QStringLiteral("percek"));
}

std::optional<QString> DossierDocument::rawOnlyPagesNote() const
{
    // These pages need each sample's interface and access point, which the roll-ups do not keep,
    // so with only roll-ups there is nothing to show.
    if (onlyRollups)
        return QStringLiteral("Ez az oldal csak nyers mérésekből készülhet, ebből az időszakból pedig nyers mérés "
                              "nem maradt: az összesítés nem őrzi meg, melyik kapcsolaton és melyik hozzáférési "
                              "ponton ment a mérés.");
    if (!detailedFiguresFrom)
        return std::nullopt;
    return QStringLiteral("Ez az oldal csak nyers mérésekből készülhet, ezért csak az utolsó %1 méréseit "
                          "mutatja (%2 óta); a korábbi részről csak összesítés maradt, amely nem őrzi meg, melyik "
                          "kapcsolaton és melyik hozzáférési ponton ment a mérés.")
        .arg(rawFiguresStretchText(), DossierFormat::dateText(*detailedFiguresFrom));
}

QString DossierDocument::coverageExplanation() const
{
    // Without a first measurement, a general explanation is given that still mentions gaps.
    if (!firstMeasurement)
        return L("A lefedettség azt mondja meg, az időszak hányad részében futott a mérés. A hiányzó rész nem hiba a "
                 "szolgáltatónál: a Mac aludt, ki volt kapcsolva, vagy a rögzítés szünetelt. A hézagokat tételesen "
                 "felsoroljuk.");
    double paused = 0;
    for (const MeasurementGap& gap : gaps)
        paused += gap.duration();
    // Time since the first measurement is clamped at zero, so a first measurement after the
    // period's end counts as none elapsed.
    const double since = std::max(0.0, request.end - *firstMeasurement);
    const QString lead = QStringLiteral("A lefedettség azt mondja meg, az időszak hányad részében futott a mérés. ");
    // When the gaps make up at most 5 % of the time since measuring began, the missing share is
    // explained as the time before the start alone. Example: the first measurement 10 days before
    // the end with 12 hours of gaps is exactly 5 %, which takes this wording.
    if (paused <= 0.05 * since)
        return lead + QStringLiteral("A hiányzó rész a mérés kezdete előtti idő: akkor még nem futott a mérés. Ez "
                                     "nem hiba a szolgáltatónál, és nem is hézag.");
    return lead + QStringLiteral("A hiányzó rész a mérés kezdete előtti idő, valamint a hézagok, amikor a számítógép "
                                 "alvó állapotban volt, ki volt kapcsolva, vagy a rögzítés szünetelt. Egyik sem hiba a "
                                 "szolgáltatónál. A hézagokat tételesen felsoroljuk.");
}

std::optional<QString> DossierDocument::wiredComparisonShortage() const
{
    // With only roll-ups, the wired and Wi-Fi split cannot be made at all, so the raw-only note
    // stands in.
    if (onlyRollups)
        return rawOnlyPagesNote();
    const QString scope = detailedFiguresFrom
                              ? QStringLiteral("A %1 óta tartó szakaszban").arg(DossierFormat::dateText(*detailedFiguresFrom))
                              : QStringLiteral("Az időszakban");
    // Whether the counts fall short is left to dossier::comparisonShortage; the scope names the
    // raw stretch when one started inside the period.
    return dossier::comparisonShortage(wiredComparison.wifiSampleCount, wiredComparison.wiredSampleCount, scope);
}

std::vector<OutageRecord> DossierDocument::trueOutages() const
{
    std::vector<OutageRecord> out;
    // Both lists keep the order of outages; a record goes into exactly one of them.
    std::copy_if(outages.begin(), outages.end(), std::back_inserter(out), [](const OutageRecord& o) { return o.isOutage(); });
    return out;
}

std::vector<OutageRecord> DossierDocument::otherIncidents() const
{
    std::vector<OutageRecord> out;
    std::copy_if(outages.begin(), outages.end(), std::back_inserter(out), [](const OutageRecord& o) { return !o.isOutage(); });
    return out;
}

QString OutageRecord::placeTitle() const
{
    // A spell without a route takes its own title over the location's.
    return finding.place == FindingPlace::noRoute ? QStringLiteral("Nincs útvonal") : title(location);
}

std::optional<QString> DossierDocument::outageSentence() const
{
    const std::vector<OutageRecord> cuts = trueOutages();
    if (cuts.empty())
        return std::nullopt;
    // Where each lay: on the home's side (the router silent too) or beyond the router.
    struct Place {
        long long count = 0;
        double total = 0;
    } local, beyond;
    double total = 0;
    for (const OutageRecord& o : cuts) {
        // An open outage is counted up to the document's generation time, never below zero.
        const double length = o.isOpen() ? std::max(0.0, generatedAt - o.start) : o.duration();
        total += length;
        // Only the provider and DNS locations count as beyond the router; every other location
        // counts as on the home's side.
        Place& place = o.location == FaultLocation::provider || o.location == FaultLocation::dns ? beyond : local;
        place.count += 1;
        place.total += length;
    }
    // On the home's side: the words follow the cuts' own findings, so a cable is never called Wi-Fi
    // and a spell without a route is not said to have asked the router.
    bool allNoRoute = true, allWired = true;
    // Only the home-side cuts decide its wording. No route wins when every one of them had none;
    // otherwise "wired" needs every one to be on a cable, and Wi-Fi is the fallback.
    for (const OutageRecord& o : cuts)
        if (o.location != FaultLocation::provider && o.location != FaultLocation::dns) {
            allNoRoute = allNoRoute && o.finding.place == FindingPlace::noRoute;
            allWired = allWired && o.finding.link == FindingLink::wired;
        }
    const QString localText =
        allNoRoute ? QStringLiteral("a gépnek nem volt útvonala a hálózat felé, a forgalom el sem indult: ez a gép "
                                    "kapcsolatának vagy a routernek a kiesése, nem a szolgáltatói szakaszé")
        : allWired ? QStringLiteral("a routered sem válaszolt: ez a kábeles kapcsolat vagy a router kiesése, nem a "
                                    "szolgáltatói szakaszé")
                   : QStringLiteral("a routered sem válaszolt: ez a Wi-Fi vagy a router kiesése, nem a szolgáltatói szakaszé");
    const QString beyondText =
        QStringLiteral("a routered válaszolt, a kapcsolat a routeren túl, a szolgáltatói szakaszon szakadt meg");
    QString places;
    // With cuts on one side only, a single sentence names that side; with both, each side gets its
    // count, total and explanation.
    if (beyond.count == 0 || local.count == 0) {
        places = QStringLiteral(" Ilyenkor %1.").arg(beyond.count == 0 ? localText : beyondText);
    } else {
        for (const auto& [place, text] : {std::pair{local, localText}, std::pair{beyond, beyondText}})
            places += QStringLiteral(" %1 alkalommal, összesen %2, %3.")
                          .arg(place.count)
                          .arg(DossierFormat::durationText(place.total), text);
    }
    return QStringLiteral("Az időszakban %1 kimaradás volt, összesen %2: ekkor a kapcsolat nem működött.%3 A "
                          "válaszidőkről szóló megállapítások a működő időre vonatkoznak.")
        .arg(static_cast<long long>(cuts.size()))
        .arg(DossierFormat::durationText(total), places);
}

QString DossierDocument::headline() const
{
    // The period has passed: a fault is told in the past, worded from its place as an ended incident is.
    if (attribution.isFault()) {
        Incident told;
        told.classification = incidentClassification(attribution.location).value_or(IncidentClassification::unknown);
        told.outage = attribution.isOutage;
        told.finding = incidentFinding(attribution, measuredFamily);
        return presentation::findingSentence(told, /*past*/ true);
    }
    // A location that is no fault still has a headline of its own from the attribution.
    if (attribution.location != FaultLocation::none)
        return attribution.headline;
    const bool cuts = !trueOutages().empty();
    // The other faults the outage page lists, by kind in the order first seen; a change of access
    // point is no fault of the line.
    QStringList kinds;
    // Access-point changes are left out, and repeated kinds are listed once.
    for (const OutageRecord& o : otherIncidents()) {
        // Within the sentence: the title's first letter only is lowered ("gyenge Wi-Fi jel").
        QString kind = title(o.nature);
        kind.replace(0, 1, kind.left(1).toLower());
        if (o.nature != IncidentNature::accessPointChange && !kinds.contains(kind))
            kinds << kind;
    }
    if (!kinds.isEmpty())
        return cuts ? QStringLiteral("A kapcsolat a működő időben többnyire rendben volt, de kimaradások és egyéb "
                                     "zavarok (%1) is voltak.")
                          .arg(kinds.join(QStringLiteral(", ")))
                    : QStringLiteral("A kapcsolat többnyire rendben volt, de zavarok (%1) is voltak.")
                          .arg(kinds.join(QStringLiteral(", ")));
    if (cuts)
        return QStringLiteral("A kapcsolat a működő időben rendben volt, de kimaradások is voltak.");
    // With no incidents at all, a measurement artefact's own headline replaces the all-clear.
    return attribution.isMeasurementArtefact ? attribution.headline : QStringLiteral("A kapcsolat rendben volt.");
}

std::optional<QString> DossierDocument::measuredFamilySentence() const
{
    // Only an IPv6-only period gets this sentence.
    if (measuredFamily != AddressFamily::ipv6)
        return std::nullopt;
    return QStringLiteral("Az időszakban csak IPv6-on folyt mérés (IPv4-es nem volt), így a számok az IPv6-os "
                          "mérésekből készültek.");
}

std::optional<QString> DossierDocument::ipv6ProviderSentence() const
{
    if (familyLegs.empty())
        return std::nullopt;
    const auto publicHosts = std::find_if(familyLegs.begin(), familyLegs.end(),
                                          [](const FamilyLegComparison& leg) { return leg.kind == ProbeKind::publicIP; });
    // Loss figures are added only when the public-host leg carries a loss ratio for both families.
    const QString losses =
        publicHosts != familyLegs.end() && publicHosts->ipv6LossRatio && publicHosts->ipv4LossRatio
            // Of the echoes sent, not of the time: both families are echoed at one pace, faults or not.
            ? QStringLiteral("; a nyilvános címek felé küldött pingek közül IPv6-on %1, IPv4-en %2 veszett el")
                  .arg(DossierFormat::percentText(*publicHosts->ipv6LossRatio, 1),
                       DossierFormat::percentText(*publicHosts->ipv4LossRatio, 1))
            : QString();
    // IPv4 down while IPv6 worked is listed beside IPv6's own faults but told apart.
    long long ipv6Count = 0, ipv4Count = 0;
    double ipv6Total = 0, ipv4Total = 0;
    for (const Ipv6IncidentRecord& i : ipv6Incidents) {
        // An IPv4 provider issue is counted apart from IPv6's own faults. An open one runs to the
        // generation time, and each length is clamped at zero.
        const bool ipv4 = i.classification == IncidentClassification::ipv4ProviderIssue;
        (ipv4 ? ipv4Count : ipv6Count) += 1;
        (ipv4 ? ipv4Total : ipv6Total) += std::max(0.0, i.end.value_or(generatedAt) - i.start);
    }
    const QString ipv4Down =
        ipv4Count == 0 ? QString()
                       : QStringLiteral(" Az IPv4 kapcsolat %1 alkalommal akadt el a routeren túl, összesen %2, miközben "
                                        "az IPv6 működött.")
                             .arg(ipv4Count)
                             .arg(DossierFormat::durationText(ipv4Total));
    // Even with no IPv6 fault, the loss figures and any IPv4 outages are still reported.
    if (ipv6Count == 0)
        return QStringLiteral("A szolgáltatónak: „Az időszakban az IPv6 kapcsolat hibát nem mutatott%1.%2”")
            .arg(losses, ipv4Down);
    return QStringLiteral("A szolgáltatónak: „Az időszakban az IPv6 kapcsolat %1 alkalommal hibázott, összesen %2, "
                          "miközben az IPv4 működött%3.%4”")
        .arg(ipv6Count)
        .arg(DossierFormat::durationText(ipv6Total), losses, ipv4Down);
}

QString title(IncidentNature nature)
{
    switch (nature) {
    case IncidentNature::outage: return QStringLiteral("Kimaradás");
    case IncidentNature::slowness: return QStringLiteral("Lassulás");
    case IncidentNature::loss: return QStringLiteral("Csomagvesztés");
    case IncidentNature::nameResolution: return QStringLiteral("Névfeloldási hiba");
    case IncidentNature::accessPointChange: return QStringLiteral("Hozzáférési pont váltása");
    case IncidentNature::disturbance: return QStringLiteral("Lassulás vagy csomagvesztés");
    case IncidentNature::wifiSignal: return QStringLiteral("Gyenge Wi-Fi jel");
    case IncidentNature::slownessAndLoss: return QStringLiteral("Lassulás és csomagvesztés");
    }
    // Reached only by a value outside the enum's cases; it gives an empty title.
    return {};
}

QString title(DossierPage page)
{
    switch (page) {
    case DossierPage::cover:
        return QStringLiteral("Mérési dosszié");
    case DossierPage::summary:
        return QStringLiteral("Összefoglaló");
    case DossierPage::scopeAndLimits:
        return QStringLiteral("Mit tartalmaz és mit nem tartalmaz ez a dokumentum");
    case DossierPage::coverage:
        return QStringLiteral("Mérési időszak és lefedettség");
    case DossierPage::outages:
        return QStringLiteral("Kimaradások");
    case DossierPage::timeline:
        return QStringLiteral("Válaszidő és veszteség az időszak alatt");
    case DossierPage::hourlyProfile:
        return QStringLiteral("Napszaki profil");
    case DossierPage::accessPoints:
        return QStringLiteral("Hozzáférési pontok");
    case DossierPage::wiredComparison:
        return QStringLiteral("Vezetékes kontra Wi-Fi");
    case DossierPage::ipv6:
        return QStringLiteral("IPv6 az IPv4 mellett");
    case DossierPage::gapLedger:
        return QStringLiteral("Hézagok — mikor nem mértünk");
    case DossierPage::methodology:
        return QStringLiteral("Módszertani függelék");
    case DossierPage::nextSteps:
        return QStringLiteral("Következő lépések");
    case DossierPage::rawData:
        return QStringLiteral("A nyers adat elérhetősége");
    }
    return {};
}

std::vector<DossierPage> allDossierPages()
{
    std::vector<DossierPage> out;
    // Each index below kDossierPageCount is cast to a page, so the list follows the enum's numeric
    // order.
    for (int i = 0; i < kDossierPageCount; ++i)
        out.push_back(static_cast<DossierPage>(i));
    return out;
}

std::vector<DossierPage> DossierPaginator::pages(const DossierDocument& document)
{
    using P = DossierPage;
    // These five pages, the wired comparison and the four closing pages appear in every document.
    // The timeline needs at least 30 samples, the hourly profile needs a period of a day or more
    // with entries, and the access-point and IPv6 pages need data of their own.
    std::vector<P> out{P::cover, P::summary, P::scopeAndLimits, P::coverage, P::outages};
    if (document.sampleCount >= 30)
        out.push_back(P::timeline);
    if (document.request.duration() >= 86400 && !document.hourlyProfile.empty())
        out.push_back(P::hourlyProfile);
    if (!document.accessPoints.empty())
        out.push_back(P::accessPoints);
    out.push_back(P::wiredComparison);
    if (!document.familyLegs.empty())
        out.push_back(P::ipv6);
    out.insert(out.end(), {P::gapLedger, P::methodology, P::nextSteps, P::rawData});
    return out;
}

DossierError::DossierError(Kind kind, QUrl url, FailureCause cause) : kind_(kind), url_(std::move(url)), cause_(cause)
{
    // The message is composed once, so what() can return a stable string for the error's whole
    // lifetime.
    what_ = errorDescription().toStdString();
}

QString DossierError::path() const
{
    // A local file shows as its file path; any other URL shows its fully decoded path.
    return url_.isLocalFile() ? url_.toLocalFile() : url_.path(QUrl::FullyDecoded);
}

QString DossierError::errorDescription() const
{
    switch (kind_) {
    case Kind::destinationNotWritable:
        // The cause's sentence is added only when the cause is known.
        return QStringLiteral("A dokumentum nem írható ide: ") + path() +
               (cause_ == FailureCause::unknown ? QString() : QStringLiteral(". ") + failureSentence(cause_));
    case Kind::nothingToReport:
        return failureSentence(FailureCause::nothingMeasured);
    }
    return {};
}

} // namespace pv
