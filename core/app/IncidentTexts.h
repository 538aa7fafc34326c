#pragma once
// How the incident lists (the overview's and the history's) word one incident: how long it lasted,
// and a summary that speaks of an ended incident in the past.

#include "core/records/Records.h"

#include <QString>

namespace pv::presentation {

// How long an ended incident lasted, rounded to the nearest unit: whole seconds under a minute,
// minutes and seconds under ten minutes ("1 perc 57 mp"), whole minutes under an hour, then hours
// with one decimal. An end before the start counts as 0 seconds.
QString incidentDurationText(Timestamp start, Timestamp end);

// The sentence that says what the incident was, worded from its finding (its place, link, how the
// failing leg answered, whether it was an outage) and, for the IPv6 path, its class; in the present
// while it lasts, in the past once it has ended.
QString findingSentence(const Incident& incident, bool past);

// The incident's evidence while it is open (its finding's sentence with the figures of its time).
// Once it has ended, its finding's sentence in the past.
QString incidentSummaryText(const Incident& incident);

} // namespace pv::presentation
