#pragma once
// Whether an incident written before the journal kept its outage flag was an outage, judged from
// what the file still holds of its time by the rule the live analysis goes by: for a whole minute
// nothing beyond the router answered (every public echo of the analysed family failed, and neither
// the other family's public hosts nor the page check answered).

#include "core/records/Records.h"

#include <sqlite3.h>

#include <optional>
#include <vector>

namespace pv::store {

// One public echo or page check kept raw.
struct KeptAnswer {
    Timestamp at = 0;
    ProbeKind kind = ProbeKind::publicIP;
    AddressFamily family = AddressFamily::ipv4;
    bool answered = false;
};

// One minute's roll-up of the public echoes or the page checks.
struct KeptMinute {
    Timestamp bucketStart = 0;
    ProbeKind kind = ProbeKind::publicIP;
    AddressFamily family = AddressFamily::ipv4;
    long long samples = 0;
    long long answered = 0;
    std::optional<Timestamp> firstSample; // absent on buckets written before their times were kept
    std::optional<Timestamp> lastSample;
};

// True when [start, end] holds a stretch of at least the analysis window's span in which nothing
// beyond the router answered: in the raw answers a minute ending on a failed public echo of the
// analysed family; in the roll-ups, consecutive minutes whose failures can all lie within the
// incident. The answers may begin up to a minute before the start.
bool judgedOutage(Timestamp start, Timestamp end, const std::vector<KeptAnswer>& answers,
                  const std::vector<KeptMinute>& minutes);

// Sets the outage flag of every incident row by its classification, its stored finding and
// judgedOutage() over what the file holds of its time.
void judgeIncidentOutages(sqlite3* db);

} // namespace pv::store
