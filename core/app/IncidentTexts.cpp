/*
 * Turns an incident into text: how long it lasted, and a sentence saying where the fault lay, in
 * present or past tense. findingSentence chooses the sentence from the stored finding's place, and
 * falls back to the finding of the incident's class when no place was kept. An IPv6-related class
 * is answered from the class alone. incidentSummaryText shows the stored evidence while the
 * incident is open and the past-tense finding once it has ended.
 */
#include "core/app/IncidentTexts.h"

#include "core/records/Localization.h"

#include <algorithm>
#include <cmath>

namespace pv::presentation {

QString incidentDurationText(Timestamp start, Timestamp end)
{
    // A clock stepped back while the incident ran can leave its end before its start.
    const double elapsed = std::max(0.0, end - start);
    // Elapsed time is rounded to whole seconds. Under 600 seconds, it shows minutes plus leftover
    // seconds, for example 125 gives 2 minutes 5 seconds, and the seconds are dropped when they
    // are zero.
    const long long seconds = std::llround(elapsed);
    if (seconds < 60)
        return LF("%lld mp", {seconds});
    if (seconds < 600)
        return seconds % 60 == 0 ? LF("%lld perc", {seconds / 60})
                                 : LF("%1$lld perc %2$lld mp", {seconds / 60, seconds % 60});
    // Minutes are rounded from the elapsed time, so 3570 seconds gives llround(59.5) = 60. That
    // falls through to hours and prints 1.0.
    const long long minutes = std::llround(elapsed / 60.0);
    if (minutes < 60)
        return LF("%lld perc", {minutes});
    return LF("%.1f óra", {elapsed / 3600.0});
}

namespace {

// The sentence of a class the finding leaves open: an incident of the IPv6 path, or one whose place
// was not found.
QString classSentence(IncidentClassification c, bool past)
{
    // In the past tense, each IPv6 or IPv4 path class gets its own sentence, and in the present
    // tense it gets the class title. Every other class gets the sentence for an unlocated fault in
    // either tense.
    switch (c) {
    case IncidentClassification::ipv6RouterIssue:
        return past ? L("Az IPv6 a routerednél elakadt, az IPv4 működött.") : title(c);
    case IncidentClassification::ipv6ProviderIssue:
        return past ? L("Az IPv6 a szolgáltatónál nem működött, az IPv4 igen.") : title(c);
    case IncidentClassification::ipv6SlowOrLossy:
        return past ? L("Az IPv6 sokkal lassabb vagy veszteségesebb volt, mint az IPv4.") : title(c);
    case IncidentClassification::ipv6NameOrPageIssue:
        return past ? L("Az IPv6-os névfeloldás vagy weboldal-ellenőrzés hibás volt, az IPv4-en működött.") : title(c);
    case IncidentClassification::ipv4ProviderIssue:
        return past ? L("Az IPv4 a routereden túl elakadt, az IPv6 működött.") : title(c);
    default: break;
    }
    return L("A hibát nem sikerült egy szakaszhoz kötni.");
}

QString namesSentence(FindingAnswer answer, bool past)
{
    switch (answer) {
    case FindingAnswer::slow: return past ? L("A kapcsolat jó volt, a névfeloldás lassú.") : L("A kapcsolat jó, a névfeloldás lassú.");
    case FindingAnswer::silence: return past ? L("A névfeloldás (DNS) nem válaszolt.") : L("A névfeloldás (DNS) nem válaszol.");
    case FindingAnswer::error: return past ? L("A névfeloldó hibával válaszolt.") : L("A névfeloldó hibával válaszol.");
    case FindingAnswer::none:
    // None and partial answers fall to the general sentence below.
    case FindingAnswer::partial: break;
    }
    return past ? L("A névfeloldás (DNS) akadozott.") : L("A névfeloldás (DNS) akadozik.");
}

} // namespace

QString findingSentence(const Incident& incident, bool past)
{
    // An incident held without a place found (written before it was kept) says what its class says.
    const IncidentFinding f =
        incident.finding.place == FindingPlace::unknown ? IncidentFinding::ofClass(incident.classification) : incident.finding;
    // This check comes before the place, so an IPv6-related class ignores any stored place.
    if (isIpv6Classification(incident.classification))
        return classSentence(incident.classification, past);
    // The link is read from the incident's stored finding, even when f came from the class.
    const bool wired = incident.finding.link == FindingLink::wired;
    switch (f.place) {
    case FindingPlace::radio:
        // An outage gets the same sentence in both tenses.
        if (incident.outage)
            return L("Megszakadt a Wi-Fi kapcsolat.");
        return past ? L("A Wi-Fi kapcsolatod volt a szűk keresztmetszet.") : L("A Wi-Fi kapcsolatod a szűk keresztmetszet.");
    case FindingPlace::router:
        return past ? L("A routered vagy a helyi hálózatod volt a szűk keresztmetszet.")
                    : L("A routered vagy a helyi hálózatod a szűk keresztmetszet.");
    case FindingPlace::localNetwork:
        if (wired)
            return past ? L("A hiba a helyi hálózatodban volt: a kábelen, a switchen vagy a routeren.")
                        : L("A hiba a helyi hálózatodban van: a kábelen, a switchen vagy a routeren.");
        return past ? L("A hiba a helyi hálózatodban volt, de a Wi-Fi és a router nem volt elkülöníthető.")
                    : L("A hiba a helyi hálózatodban van, de a Wi-Fi és a router nem különíthető el.");
    case FindingPlace::provider:
        if (incident.outage)
            return past ? L("Nem volt internet, de a routered válaszolt — a hiba a routeren túl volt.")
                        : L("Nincs internet, de a routered válaszol — a hiba a routeren túl van.");
        return past ? L("A hiba a routereden túl, a szolgáltatói szakaszon volt.")
                    : L("A hiba a routereden túl, a szolgáltatói szakaszon van.");
    case FindingPlace::names: return namesSentence(f.answer, past);
    case FindingPlace::everything:
        return past ? L("Teljes kiesés volt — még a routered sem válaszolt.") : L("Teljes kiesés — még a routered sem válaszol.");
    case FindingPlace::noRoute:
        return past ? L("A gép nem talált útvonalat a hálózat felé.") : L("A Mac nem talál útvonalat a hálózat felé.");
    case FindingPlace::accessPoint:
        return past ? L("A géped hozzáférési pontot váltott.") : L("A géped hozzáférési pontot vált.");
    case FindingPlace::unknown: break;
    }
    // A place still unknown after the fallback, or any place not handled above, reaches the class
    // sentence. For a class that is not IPv6-related, that sentence is the unlocated one.
    return classSentence(incident.classification, past);
}

QString incidentSummaryText(const Incident& incident)
{
    // While open, the evidence stored with the finding, with its figures; once ended, the finding in the past.
    if (incident.isOpen())
        return incident.evidenceSummary;
    return findingSentence(incident, /*past*/ true);
}

} // namespace pv::presentation
