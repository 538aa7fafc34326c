/*
 * Runs a latency-under-load test: an idle echo baseline, then an echo trace run alongside a
 * download load, a rest, and the same with an upload load, each loaded direction graded from the
 * echoes in its loaded window. The free functions turn per-second throughput and timed echoes into
 * a median, p95 and loss ratio, loaded windows, pauses or a stop in the load, and a check for a
 * dropped line. LoadTestService allows one run at a time on its strand; a per-run RunState holds
 * the echo source, the stop flag shared with the load, the current trace's cancellation signal and
 * a timer cancelled when the run has returned. cancel() marks that state, stops the load and
 * cancels the trace, and every step of measure checks the mark after each await. A run that cannot
 * be graded ends by throwing LoadTestError with a localised message.
 */
#include "loadtest/LoadTestService.h"

#include "core/probes/ICMPProbe.h"
#include "core/records/Localization.h"
#include "core/records/Logging.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/redirect_error.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pv {

using namespace asio::experimental::awaitable_operators;

// Loss counts every echo, but the percentiles come from answered ones only, sorted. Example: 10
// echoes with 8 answered give loss 0.2, p50 = answered[4] (the upper middle for even counts) and
// p95 = answered[min(7, floor(7.6))] = answered[7]. With no echoes, sampleCount and loss are 0 and
// both percentiles stay unset.
LatencySummary summarise(const std::vector<TimedEcho>& echoes)
{
    std::vector<double> answered;
    for (const TimedEcho& e : echoes)
        if (e.rttMilliseconds)
            answered.push_back(*e.rttMilliseconds);
    std::sort(answered.begin(), answered.end());
    LatencySummary s;
    const std::size_t n = echoes.size();
    const std::size_t r = answered.size();
    s.sampleCount = static_cast<int>(n);
    s.lossRatio = n > 0 ? static_cast<double>(n - r) / static_cast<double>(n) : 0.0;
    if (r > 0) {
        s.p50 = answered[r / 2];
        // The min keeps the p95 index inside the answered range.
        s.p95 = answered[std::min(r - 1, static_cast<std::size_t>(std::floor(static_cast<double>(r) * 0.95)))];
    }
    return s;
}

// Echoes are picked by their send offset, inclusive at both ends, whether answered or not, so
// unanswered ones in the window still count as loss.
std::vector<TimedEcho> loadedWindow(const std::vector<TimedEcho>& trace, double loadEndedAt, double windowStart)
{
    std::vector<TimedEcho> window;
    for (const TimedEcho& e : trace)
        if (e.offsetSeconds >= windowStart && e.offsetSeconds <= loadEndedAt)
            window.push_back(e);
    return window;
}

// Returns a message when the phase did not load the line, nullopt when it did. It counts as
// unloaded when too few bytes moved, or when no request was answered but at least one failed.
std::optional<QString> unloadedPhaseMessage(const LoadPhaseResult& phase)
{
    // An upload the server stopped reading counts nothing in flight at the end: what moved before is
    // its most at any second.
    const bool nothingMoved = std::max(phase.bytesTransferred, phase.peakBytes) < kLeastLoadBytes;
    // Zero answered and zero failed is not counted here; that case is caught only by the byte
    // test.
    const bool everyRequestFailed = phase.requestsAnswered == 0 && phase.requestsFailed > 0;
    if (!nothingMoved && !everyRequestFailed)
        return std::nullopt;
    const QString lead = L("A sebességmérő szerverrel nem sikerült megterhelni a vonalat, ezért a teszt nem ad "
                           "értékelést.");
    // With some answers, or no recorded failure, the generic text is used; only a recorded failure
    // with no answers gets failureMessage.
    if (phase.requestsAnswered > 0 || !phase.failure)
        return lead + QLatin1Char(' ') + L("A szerver válaszolt, de alig küldött vagy fogadott adatot.");
    return failureMessage(lead, *phase.failure);
}

// Walks the whole seconds of the load against the best rate seen so far. A second below
// kStandstillShare of that best opens or extends a standstill. The next flowing second closes it
// as a pause, and a standstill still open at the end that lasts at least stopStretch seconds marks
// where the load stopped. The first seconds can never be still because best is 0 until something
// flows, so a standstill never starts at second 0.
LoadFlow loadFlowOf(const LoadPhaseResult& phase, double stopStretch)
{
    const std::vector<double>& samples = phase.perSecondMbps;
    // Example: durationSeconds 10.4 and loadEndedAtSeconds 9.7 give lastWhole 9, so seconds 0 to 8
    // are examined if that many samples exist.
    const double lastWhole = std::min(std::floor(phase.durationSeconds), phase.loadEndedAtSeconds);
    std::size_t seconds = 0;
    while (seconds < samples.size() && static_cast<double>(seconds) + 1 <= lastWhole)
        ++seconds;
    // The share of second i that moved at the best rate: where an edge lies inside it.
    const auto flowingPart = [&](std::size_t i, double best) { return std::clamp(samples[i] / best, 0.0, 1.0); };
    // Where a standstill that begins with second i began: the generator's own finer moment when it
    // has one in that second or the one before, else by the share of the best second.
    const auto onsetOf = [&](std::size_t i, double best) {
        for (double onset : phase.standstillOnsets)
            if (onset >= static_cast<double>(i) - 1 && onset < static_cast<double>(i) + 1)
                return onset;
        // i is at least 1 here (see above). With best 100 and second i-1 at 40, the onset is
        // (i-1)+0.4.
        return static_cast<double>(i - 1) + flowingPart(i - 1, best);
    };
    // And where one that flows on again with second i ended.
    const auto endOf = [&](std::size_t i, double best) {
        for (double end : phase.standstillEnds)
            if (end >= static_cast<double>(i) - 1 && end < static_cast<double>(i) + 1)
                return end;
        // With best 100 and second i at 30, the pause ends at i+0.7, the part of that second taken
        // as still.
        return static_cast<double>(i) + 1 - flowingPart(i, best);
    };
    LoadFlow flow;
    double best = 0;
    std::optional<std::size_t> stillSince;
    for (std::size_t i = 0; i < seconds; ++i) {
        if (best > 0 && samples[i] < kStandstillShare * best) {
            if (!stillSince)
                stillSince = i;
            continue;
        }
        if (stillSince) {
            const double from = onsetOf(*stillSince, best);
            const double to = endOf(i, best);
            // The max keeps a pause from ending before it starts when a finer moment disagrees
            // with the estimate.
            flow.pauses.push_back({from, std::max(from, to)});
            stillSince.reset();
        }
        // best is raised only by flowing seconds, so a still second's threshold is set by the
        // seconds before it.
        best = std::max(best, samples[i]);
    }
    // Counts the still seconds up to the last examined one; still from second 6 of 9 examined
    // gives 3.
    if (stillSince && static_cast<double>(seconds - *stillSince) >= stopStretch)
        flow.stoppedAtSeconds = onsetOf(*stillSince, best);
    // The generator's finer stretches, each half a second or more that flowed on while the load was
    // meant to run, are pauses as they stand, however little of a whole second they took; a pause
    // found from the seconds over one of them is that stretch.
    std::vector<LoadStandstill> pauses;
    // A finer stretch is kept only if it starts before the earlier of the load's end and the stop
    // point, or of the load's end and the duration when there is no stop.
    for (const LoadStandstill& s : phase.stillStretches)
        if (s.fromSeconds < std::min(phase.loadEndedAtSeconds, flow.stoppedAtSeconds.value_or(phase.durationSeconds)))
            pauses.push_back(s);
    const auto overlapsFine = [&](const LoadStandstill& p) {
        return std::any_of(pauses.begin(), pauses.end(), [&](const LoadStandstill& s) {
            // A half-open overlap test: stretches that only touch do not overlap.
            return s.fromSeconds < p.toSeconds && p.fromSeconds < s.toSeconds;
        });
    };
    // A coarse pause survives only where no kept finer stretch overlaps it; all are then sorted by
    // start.
    std::copy_if(flow.pauses.begin(), flow.pauses.end(), std::back_inserter(pauses),
                 [&](const LoadStandstill& p) { return !overlapsFine(p); });
    std::sort(pauses.begin(), pauses.end(), [](const auto& a, const auto& b) { return a.fromSeconds < b.fromSeconds; });
    flow.pauses = std::move(pauses);
    return flow;
}

// Drops echoes whose send offset lies in any pause, taken as [from, to).
std::vector<TimedEcho> outsidePauses(const std::vector<TimedEcho>& echoes, const std::vector<LoadStandstill>& pauses)
{
    std::vector<TimedEcho> kept;
    for (const TimedEcho& e : echoes)
        if (std::none_of(pauses.begin(), pauses.end(), [&](const LoadStandstill& p) {
                return e.offsetSeconds >= p.fromSeconds && e.offsetSeconds < p.toSeconds;
            }))
            kept.push_back(e);
    return kept;
}

// True when a run of seconds under 2% of the phase's best second lasts at least `stall` seconds,
// and echoes were sent in it but none came back inside it. Unlike loadFlowOf, best is the maximum
// over all seconds, so a stall before the peak counts too.
bool lineDroppedDuring(const LoadPhaseResult& phase, const std::vector<TimedEcho>& trace, double stall)
{
    const std::vector<double>& samples = phase.perSecondMbps;
    const double best = samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end());
    // Written as !(best > 0) so that a NaN best also returns false.
    if (!(best > 0))
        return false; // nothing ever moved: a dead endpoint, not a dropped line
    // An echo counts as sent by its offset and as answered where offset plus RTT, in seconds,
    // falls within the stretch. Any such arrival ends the check at once. A stretch with no echo
    // sent is not taken as a drop.
    const auto quietStretch = [&](double from, double to) {
        int sent = 0;
        for (const TimedEcho& e : trace) {
            if (e.offsetSeconds >= from && e.offsetSeconds <= to)
                ++sent;
            if (e.rttMilliseconds) {
                const double arrived = e.offsetSeconds + *e.rttMilliseconds / 1000.0;
                if (arrived >= from && arrived <= to)
                    return false; // an answer came back within the stretch
            }
        }
        return sent > 0;
    };
    // Whole seconds only, and only while the load was meant to run.
    const double lastWhole = std::min(std::floor(phase.durationSeconds), phase.loadEndedAtSeconds);
    std::optional<double> stalledSince;
    for (std::size_t i = 0; i < samples.size() && static_cast<double>(i) + 1 <= lastWhole; ++i) {
        if (samples[i] >= 0.02 * best) {
            stalledSince.reset();
            continue;
        }
        if (!stalledSince)
            stalledSince = static_cast<double>(i);
        // Example: stalled since 4 with stall 3, second i = 6 gives until 7, and 7 - 4 >= 3 checks
        // the stretch 4 to 7.
        const double until = static_cast<double>(i) + 1;
        if (until - *stalledSince >= stall && quietStretch(*stalledSince, until))
            return true;
    }
    return false;
}

// The QString is kept as given, and what() carries a UTF-8 std::string copy of it.
LoadTestError::LoadTestError(QString message) : std::runtime_error(message.toStdString()), message_(std::move(message))
{
}

// ---------------------------------------------------------------------------------------------
namespace {

// Adapts ICMPProbe to EchoSource by forwarding each call to the shared probe.
class ICMPEchoSource : public EchoSource {
public:
    explicit ICMPEchoSource(std::shared_ptr<ICMPProbe> probe) : probe_(std::move(probe)) {}

    rt::awaitable<void> start(std::optional<QString> boundInterfaceName) override
    {
        co_await probe_->start(boundInterfaceName);
    }
    rt::awaitable<std::vector<TimedEcho>> measureContinuous(QString host, Nanoseconds duration, Nanoseconds interval,
                                                            Nanoseconds replyGrace) override
    {
        co_return co_await probe_->measureContinuous(host, duration, interval, replyGrace, 0);
    }
    rt::awaitable<void> stop() override { co_await probe_->stop(); }

private:
    std::shared_ptr<ICMPProbe> probe_;
};

} // namespace

// Per-run state, read and written only on the strand through run, measure, trace and cancel.
struct LoadTestService::RunState {
    std::uint64_t generation = 0;
    std::shared_ptr<EchoSource> echoes;
    // Shared with the load source, which reads it to end its phase early.
    LoadStopFlag stop = std::make_shared<std::atomic<bool>>(false);
    bool cancelled = false;
    std::unique_ptr<asio::cancellation_signal> traceSignal; // of the trace in progress
    // Set to expire at time_point::max, so a wait on it returns only when it is cancelled.
    std::shared_ptr<asio::steady_timer> ended;               // cancelled once the run has returned
};

// Uses a factory that makes a fresh IPv4 ICMP probe for each run, with a LoadGenerator as the
// load.
std::shared_ptr<LoadTestService> LoadTestService::create(asio::any_io_executor io, MeasurementProfile profile,
                                                         Timing timing)
{
    EchoSourceFactory probes = [io] {
        return std::make_shared<ICMPEchoSource>(ICMPProbe::create(io, ICMPProbe::Family::v4));
    };
    return create(io, std::move(profile), std::move(probes), std::make_shared<LoadGenerator>(), std::move(timing));
}

std::shared_ptr<LoadTestService> LoadTestService::create(asio::any_io_executor io, MeasurementProfile profile,
                                                         EchoSourceFactory echoSources,
                                                         std::shared_ptr<LoadSource> load, Timing timing)
{
    // The constructor needs a Passkey, which this call makes, and the instance is owned by a
    // shared_ptr, as shared_from_this in run and cancel requires.
    return std::make_shared<LoadTestService>(Passkey{}, io, std::move(profile), std::move(echoSources),
                                             std::move(load), std::move(timing));
}

LoadTestService::LoadTestService(Passkey, asio::any_io_executor io, MeasurementProfile profile,
                                 EchoSourceFactory echoSources, std::shared_ptr<LoadSource> load, Timing timing)
    : rt::Actor(io), profile_(std::move(profile)), echoSources_(std::move(echoSources)), load_(std::move(load)),
      timing_(std::move(timing))
{
}

QString LoadTestService::host() const
{
    // Uses the first configured probe host, or a fixed fallback when none is configured.
    return profile_.publicProbeHosts.isEmpty() ? QStringLiteral("1.1.1.1") : profile_.publicProbeHosts.first();
}

rt::awaitable<std::optional<LoadTestResult>> LoadTestService::run(std::optional<QString> boundInterfaceName,
                                                                  std::function<void(LoadTestPhase)> onPhase)
{
    // Moves onto the strand first, so current_ and every RunState are touched there only.
    return onStrand(runOnStrand(std::move(boundInterfaceName), std::move(onPhase)));
}

rt::awaitable<std::optional<LoadTestResult>> LoadTestService::runOnStrand(std::optional<QString> boundInterfaceName,
                                                                          std::function<void(LoadTestPhase)> onPhase)
{
    const auto self = shared_from_this();
    // One run at a time: a run started while another winds down waits for it to return.
    while (current_) {
        const std::shared_ptr<asio::steady_timer> ended = current_->ended;
        std::error_code cancelled;
        co_await ended->async_wait(asio::redirect_error(rt::use_awaitable, cancelled));
    }
    auto state = std::make_shared<RunState>();
    state->generation = ++generation_;
    // Each run gets its own echo source from the factory and stops it at the end.
    state->echoes = echoSources_();
    state->ended = std::make_shared<asio::steady_timer>(strand(), asio::steady_timer::time_point::max());
    current_ = state;

    std::optional<LoadTestResult> result;
    std::exception_ptr error;
    try {
        result = co_await measure(state, std::move(boundInterfaceName), std::move(onPhase));
    } catch (...) {
        error = std::current_exception();
    }
    // The run's own probe is stopped here, and awaited, before anyone learns the run has ended.
    co_await state->echoes->stop();
    // current_ is cleared before the timer is cancelled, so woken runs find the slot free. An
    // exception from measure is rethrown only after this cleanup, and it takes precedence over a
    // cancelled run's nullopt.
    current_.reset();
    state->ended->cancel();
    if (error)
        std::rethrow_exception(error);
    if (state->cancelled)
        co_return std::nullopt;
    co_return result;
}

rt::awaitable<std::optional<LoadTestResult>> LoadTestService::measure(std::shared_ptr<RunState> state,
                                                                      std::optional<QString> boundInterfaceName,
                                                                      std::function<void(LoadTestPhase)> onPhase)
{
    co_await state->echoes->start(std::move(boundInterfaceName)); // a failure here is thrown before any phase
    // After cancellation, no further phase is reported.
    const auto report = [&](LoadTestPhase phase) {
        if (onPhase && !state->cancelled)
            onPhase(phase);
    };

    LoadTestResult r;
    r.startedAt = nowTimestamp();
    report(LoadTestPhase::baseline);
    const std::vector<TimedEcho> baseline = co_await trace(state, timing_.baseline);
    if (state->cancelled)
        co_return std::nullopt;
    r.idle = summarise(baseline);
    // A baseline with no answered echo leaves nothing to compare against, so the run throws.
    if (!r.idle.p50)
        throw LoadTestError(L("Az alapmérés alatt egyetlen visszhangra sem érkezett válasz, ezért a terhelés "
                              "hatása nem mérhető. Ellenőrizd a kapcsolatot, majd próbáld újra."));

    report(LoadTestPhase::download);
    // The && operator runs the trace and the load together and waits for both; if one throws, the
    // other is cancelled.
    auto [downloadTrace, download] =
        co_await (trace(state, timing_.loadTrace) && loadPhase(state, LoadDirection::download));
    if (state->cancelled)
        co_return std::nullopt;
    // Throws before the rest phase if the download did not load the line or the line dropped.
    checkLoaded(download, downloadTrace, LoadDirection::download);

    report(LoadTestPhase::restAfterDownload);
    (void)co_await trace(state, timing_.rest); // the rest's echoes are not kept
    if (state->cancelled)
        co_return std::nullopt;

    report(LoadTestPhase::upload);
    auto [uploadTrace, upload] = co_await (trace(state, timing_.loadTrace) && loadPhase(state, LoadDirection::upload));
    if (state->cancelled)
        co_return std::nullopt;
    checkLoaded(upload, uploadTrace, LoadDirection::upload);

    // A loaded window counts only while the load flows: a direction whose load stopped is not graded,
    // and the seconds in which a load stood still before it flowed on leave their echoes out.
    const auto loadedSummary = [&](LoadPhaseResult& phase, const std::vector<TimedEcho>& trace, const char* name) {
        const LoadFlow flow = loadFlowOf(phase);
        phase.pauses = flow.pauses;
        for (const LoadStandstill& p : flow.pauses)
            qCInfo(log::loadtest, "The %s load stood still from %.1f s to %.1f s into its phase and flowed on", name,
                   p.fromSeconds, p.toSeconds);
        if (flow.stoppedAtSeconds) {
            qCWarning(log::loadtest, "The %s load stopped flowing %.1f s into its phase; that direction is not graded",
                      name, *flow.stoppedAtSeconds);
            phase.stoppedReason = LoadStopReason::failed;
            phase.loadEndedAtSeconds = std::min(phase.loadEndedAtSeconds, *flow.stoppedAtSeconds);
            return LatencySummary{};
        }
        return summarise(outsidePauses(loadedWindow(trace, phase.loadEndedAtSeconds, timing_.windowStart), flow.pauses));
    };
    r.underDownload = loadedSummary(download, downloadTrace, "download");
    r.underUpload = loadedSummary(upload, uploadTrace, "upload");
    // The checks run in this order, so a stopped load or pauses explain an ungraded run before the
    // baseline and too-few-echo messages.
    if (!r.isAnyDirectionGraded() && (download.stoppedFlowing() || upload.stoppedFlowing()))
        throw LoadTestError(L("A terhelés elakadt: a sebességmérő szerver egy idő után nem küldött és nem fogadott "
                              "több adatot, ezért a teszt nem ad értékelést. Próbáld újra később."));
    if (!r.isAnyDirectionGraded() && (!download.pauses.empty() || !upload.pauses.empty()))
        throw LoadTestError(L("A terhelés hosszan szünetelt, ezért egyik irányban sem maradt elég terhelt mérés, így a "
                              "teszt nem ad értékelést. Próbáld újra később."));
    if (r.baselineDisturbed()) {
        qCWarning(log::loadtest, "The idle median (%.1f ms) is above the loaded p95 (%.1f ms): the baseline was disturbed; "
                                 "the run is not graded", *r.idle.p50, *r.gradedP95());
        throw LoadTestError(LF("Az alapmérést valami megzavarta: nyugalomban %@ volt a késleltetés, terhelés alatt csak %@, "
                               "ezért a teszt nem ad értékelést. Ilyet okozhat, ha a mérés elején más is használta a "
                               "vonalat, vagy a Wi-Fi energiatakarékos módja. Próbáld újra.",
                               {millisecondsText(*r.idle.p50), millisecondsText(*r.gradedP95())}));
    }
    if (!r.isAnyDirectionGraded()) {
        qCWarning(log::loadtest, "Neither loaded window got enough echoes (download %d, upload %d); load ended at "
                                 "%.1f s and %.1f s", r.underDownload.sampleCount, r.underUpload.sampleCount,
                  download.loadEndedAtSeconds, upload.loadEndedAtSeconds);
        throw LoadTestError(L("A terhelés túl hamar véget ért: egyik irányban sem jutott elég mérés a terhelt "
                              "szakaszra, ezért a teszt nem ad értékelést. Ez nagyon gyors vonalon fordulhat elő."));
    }
    // The phases and traces move into the result only after every check has passed.
    report(LoadTestPhase::finished);
    r.download = std::move(download);
    r.upload = std::move(upload);
    r.downloadTrace = std::move(downloadTrace);
    r.uploadTrace = std::move(uploadTrace);
    co_return r;
}

// The unloaded check comes first, then the dropped-line check with its default stall length.
void LoadTestService::checkLoaded(const LoadPhaseResult& phase, const std::vector<TimedEcho>& trace,
                                  LoadDirection direction)
{
    const char* name = direction == LoadDirection::download ? "download" : "upload";
    if (const std::optional<QString> message = unloadedPhaseMessage(phase)) {
        qCWarning(log::loadtest, "The %s phase did not load the line: %lld bytes, %d requests answered, %d failed",
                  name, static_cast<long long>(phase.bytesTransferred), phase.requestsAnswered, phase.requestsFailed);
        throw LoadTestError(*message);
    }
    if (lineDroppedDuring(phase, trace)) {
        qCWarning(log::loadtest, "The line dropped during the %s phase: the load stalled while no echo came back",
                  name);
        throw LoadTestError(L("A kapcsolat megszakadt a teszt közben: legalább 3 másodpercig nem mozgott adat, és a "
                              "késleltetésmérésre sem jött válasz. Ezért a teszt nem ad értékelést; próbáld újra, "
                              "ha helyreállt a kapcsolat."));
    }
}

// Returns no echoes if the run is already cancelled. Each trace gets a new signal that replaces
// the last, so cancel() reaches only the trace in progress.
rt::awaitable<std::vector<TimedEcho>> LoadTestService::trace(std::shared_ptr<RunState> state, Nanoseconds duration)
{
    if (state->cancelled)
        co_return std::vector<TimedEcho>{};
    // The signal belongs to this trace alone; cancel() emits it on the strand.
    state->traceSignal = std::make_unique<asio::cancellation_signal>();
    co_return co_await asio::co_spawn(strand(), traceOnStrand(state, duration),
                                      asio::bind_cancellation_slot(state->traceSignal->slot(), rt::use_awaitable));
}

rt::awaitable<std::vector<TimedEcho>> LoadTestService::traceOnStrand(std::shared_ptr<RunState> state,
                                                                     Nanoseconds duration)
{
    // With this off, a cancellation does not throw at this coroutine's own await points; it
    // reaches measureContinuous's operations instead.
    co_await asio::this_coro::throw_if_cancelled(false);
    co_return co_await state->echoes->measureContinuous(host(), duration, timing_.interval, timing_.replyGrace);
}

rt::awaitable<LoadPhaseResult> LoadTestService::loadPhase(std::shared_ptr<RunState> state, LoadDirection direction)
{
    // A cancelled run gets an empty result; otherwise the stop flag goes to the load so cancel()
    // can end it early.
    if (state->cancelled)
        co_return LoadPhaseResult{};
    if (direction == LoadDirection::download)
        co_return co_await load_->runDownload(timing_.load, state->stop);
    co_return co_await load_->runUpload(timing_.load, state->stop);
}

rt::awaitable<void> LoadTestService::cancel()
{
    // Runs on the strand and does nothing when there is no run or it is already cancelled. The
    // flag is set first, so every check in measure sees it once the load and the trace return.
    return onStrand([self = shared_from_this()]() -> rt::awaitable<void> {
        const std::shared_ptr<RunState> state = self->current_;
        if (!state || state->cancelled)
            co_return;
        state->cancelled = true;
        state->stop->store(true);
        self->load_->cancel();
        if (state->traceSignal)
            state->traceSignal->emit(asio::cancellation_type::terminal);
    });
}

} // namespace pv
