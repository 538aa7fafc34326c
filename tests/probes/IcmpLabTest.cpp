// The ICMP probe on the wire, inside the network lab (tests/lab/run-in-lab.sh).

#include "core/probes/ICMPProbe.h"
#include "core/probes/ICMPSocket.h"

#include "tests/lab/LabEnv.h"
#include "tests/probes/IcmpTestSupport.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <array>

#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace pv;
using namespace std::chrono_literals;
using ICMPPacket::Family;
using Clock = std::chrono::steady_clock;

namespace {

// The text every send on a probe without an open socket is expected to give: after stop() in the
// stop test, and after a start that threw in the sysctl test.
const QString kNotOpen = QStringLiteral("The ICMP socket is not open.");

// Seconds elapsed on the monotonic clock, so the timing bounds below are not moved by changes to
// the wall clock.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Undoes a change to the lab when the test ends, however it ends.
struct Undo {
    // Runs in the destructor, so the change is also undone when a fatal ASSERT returns early from
    // the test body.
    std::function<void()> fn;
    ~Undo() { fn(); }
};

// Each test gets its own network runtime; every probe made through makeProbe is kept in `probes`
// so TearDown can stop it.
class IcmpLabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty LabEnv means the process runs outside the lab; skipping here keeps every test
        // body from running, so the bodies use `lab` without checking it.
        lab = lab::LabEnv::current();
        if (!lab)
            GTEST_SKIP() << "not inside the network lab";
    }
    // Stops every probe this test made, including one whose start threw (the sysctl test) and ones
    // the test already stopped and started again.
    void TearDown() override
    {
        // The descriptor is closed only by stop().
        for (auto& probe : probes)
            test::runOn(net, probe->stop());
    }

    // `run` is passed unchanged to ICMPProbe::create; the ordering test fixes it so it can build
    // replies that carry the same value.
    std::shared_ptr<ICMPProbe> makeProbe(Family family = Family::v4, std::optional<std::uint32_t> run = std::nullopt)
    {
        probes.push_back(ICMPProbe::create(net.executor(), family, run));
        return probes.back();
    }
    std::shared_ptr<ICMPProbe> startedProbe(std::optional<std::uint32_t> run = std::nullopt)
    {
        auto probe = makeProbe(Family::v4, run);
        // The probe is pinned to the lab client's interface, which the first test checks with
        // interfacePinned().
        test::runOn(net, probe->start(lab->clientIf));
        return probe;
    }
    // Waits until the echo of `sequence` is registered and returns its send time.
    std::optional<std::uint64_t> waitForPending(ICMPProbe& probe, std::uint16_t sequence)
    {
        // The echo is sent by a coroutine on the network thread after spawn() returns, so the test
        // polls: 400 tries of 5 ms give up after about 2 s.
        for (int i = 0; i < 400; ++i) {
            if (auto sent = test::runOn(net, probe.pendingSendTimestamp(sequence)))
                return sent;
            std::this_thread::sleep_for(5ms);
        }
        // No echo with this sequence was registered in time; callers assert on the result.
        return std::nullopt;
    }
    template <typename T> std::future<T> spawn(rt::awaitable<T> work)
    {
        // Returns at once with a future, so the test thread can stop the probe, deliver replies or
        // expire echoes while the measurement is still waiting; an exception from `work` comes out
        // of future::get().
        return asio::co_spawn(net.executor(), std::move(work), asio::use_future);
    }

    // Members are destroyed in reverse order, so the probes are released first, then the lab, and
    // the runtime last.
    rt::NetworkRuntime net;
    std::optional<lab::LabEnv> lab;
    std::vector<std::shared_ptr<ICMPProbe>> probes;
};

} // namespace

// ---------------------------------------------------------------------------------------------
TEST_F(IcmpLabTest, SeriesToTheGatewayAndTheLabInternetAreAnswered)
{
    auto probe = startedProbe();
    EXPECT_TRUE(test::runOn(net, probe->interfacePinned()));

    // Five echoes, 1.5 s time-out each, 20 ms apart; the last argument is carried in each echo, as
    // the ordering test shows by building replies with the same value.
    const EchoSeries gateway = test::runOn(net, probe->measure(lab->gateway, 5, 1500ms, 20ms, 1));
    ASSERT_EQ(gateway.outcomes.size(), 5u);
    for (const auto& o : gateway.outcomes) {
        ASSERT_TRUE(o.isReply()) << static_cast<int>(o.kind) << " " << o.text.toStdString();
        EXPECT_GT(o.rtt, 0.0);
        EXPECT_LT(o.rtt, 50.0);
        EXPECT_EQ(o.ttl, 64) << "the router answers itself";
    }
    EXPECT_EQ(gateway.lossRatio(), 0.0);
    ASSERT_TRUE(gateway.medianRtt() && gateway.minimumRtt() && gateway.jitterMilliseconds());
    EXPECT_LE(*gateway.minimumRtt(), *gateway.medianRtt());

    const EchoSeries internet = test::runOn(net, probe->measure(QStringLiteral("1.1.1.1"), 5, 1500ms, 20ms, 2));
    ASSERT_EQ(internet.rtts().size(), 5u);
    for (const auto& o : internet.outcomes) {
        EXPECT_LT(o.rtt, 50.0);
        EXPECT_EQ(o.ttl, 63) << "one router on the way back";
    }
    // Both series share one sequence counter: 5 + 5 echoes numbered 1 to 10.
    EXPECT_EQ(test::runOn(net, probe->lastSequence()), 10) << "the first echo carries 1";
}

TEST_F(IcmpLabTest, AHostThatNeverAnswersGivesThreeTimeouts)
{
    ASSERT_TRUE(lab->dropAll(lab->routerNs, QStringLiteral("1.1.1.1")));
    auto probe = startedProbe();
    // An answered echo with a far longer time-out before: the series still times out at its own.
    ASSERT_TRUE(test::runOn(net, probe->measure(lab->gateway, 1, 20s, 0ms, 1)).outcomes.at(0).isReply());
    const auto start = Clock::now();
    const EchoSeries series = test::runOn(net, probe->measure(QStringLiteral("1.1.1.1"), 3, 1500ms, 200ms, 1));
    const double elapsed = secondsSince(start);

    // Each echo is a plain time-out, not a send failure: the drop happens at the router, after a
    // successful send.
    EXPECT_EQ(series.outcomes, std::vector<EchoOutcome>(3, EchoOutcome::timeout()));
    EXPECT_EQ(series.lossRatio(), 1.0);
    // With no reply the statistics are empty optionals, not zero.
    EXPECT_FALSE(series.medianRtt());
    EXPECT_FALSE(series.minimumRtt());
    EXPECT_FALSE(series.jitterMilliseconds());
    // 3 x 1.5 s of waiting plus 2 spacings of 0.2 s.
    EXPECT_GE(elapsed, 4.85);
    // Expected total 3 x 1.5 + 2 x 0.2 = 4.9 s; the upper bound leaves a second for scheduling.
    EXPECT_LT(elapsed, 5.9);
}

TEST_F(IcmpLabTest, AnIcmpErrorIsNotAReply)
{
    // The router answers echoes to 8.8.8.8 with "port unreachable".
    ASSERT_TRUE(lab->rejectAll(lab->routerNs, QStringLiteral("8.8.8.8")));
    auto probe = startedProbe();
    const auto start = Clock::now();
    const EchoSeries series = test::runOn(net, probe->measure(QStringLiteral("8.8.8.8"), 1, 300ms, 0ms, 1));
    // The router's ICMP error is not matched to the waiting echo, so the echo runs to its full 300
    // ms and times out; 0.29 leaves 10 ms of clock slack.
    EXPECT_EQ(series.outcomes, std::vector<EchoOutcome>{EchoOutcome::timeout()});
    EXPECT_GE(secondsSince(start), 0.29);
}

TEST_F(IcmpLabTest, StopDuringASeriesAbandonsTheWaitingEcho)
{
    ASSERT_TRUE(lab->dropAll(lab->routerNs, QStringLiteral("1.1.1.1")));
    auto probe = startedProbe();
    const auto start = Clock::now();
    // A 10 s time-out per echo, so only stop() can end the series within the 3 s checked below.
    auto series = spawn(probe->measure(QStringLiteral("1.1.1.1"), 3, 10s, 10ms, 1));
    // Waits until echo 1 is actually waiting, so stop() lands in the middle of its wait and not
    // before the first send.
    ASSERT_TRUE(waitForPending(*probe, 1));
    test::runOn(net, probe->stop());
    ASSERT_EQ(series.wait_for(3s), std::future_status::ready) << "no echo stays suspended after stop";
    const EchoSeries result = series.get();
    EXPECT_LT(secondsSince(start), 3.0);
    // The series goes on after stop(): echo 1 is abandoned, and echoes 2 and 3 are still tried and
    // fail because the socket is closed.
    EXPECT_EQ(result.outcomes, (std::vector<EchoOutcome>{EchoOutcome::abandoned(), EchoOutcome::sendFailed(kNotOpen),
                                                         EchoOutcome::sendFailed(kNotOpen)}));
    // Of the two echoes counted, both failed: 2 / 2 = 1.0.
    EXPECT_EQ(result.lossRatio(), 1.0) << "the abandoned echo does not count";
    // Stopping also drops the interface pinning.
    EXPECT_FALSE(test::runOn(net, probe->interfacePinned()));

    // A stopped probe can be started again.
    test::runOn(net, probe->start(lab->clientIf));
    EXPECT_TRUE(test::runOn(net, probe->measure(lab->gateway, 1, 1s, 0ms, 1)).outcomes.at(0).isReply());
}

TEST_F(IcmpLabTest, OnlyAReplyWithTheRunSequenceAndSendTimeEndsTheEcho)
{
    // A fixed run value, so the replies built below can carry the probe's own.
    constexpr std::uint32_t run = 0x5EED0001;
    ASSERT_TRUE(lab->dropAll(lab->routerNs, QStringLiteral("1.1.1.1")));
    auto probe = startedProbe(run);
    auto series = spawn(probe->measure(QStringLiteral("1.1.1.1"), 1, 10s, 0ms, 9));
    const auto sent = waitForPending(*probe, 1);
    ASSERT_TRUE(sent);

    auto deliver = [&](std::vector<std::uint8_t> body, std::uint64_t receivedAt, std::optional<int> ttl) {
        test::runOn(net, probe->deliver({receivedAt, QStringLiteral("1.1.1.1"), std::move(body), ttl}));
    };
    // 7,000,000 ns after the send, which gives the 7.0 ms round-trip time expected at the end.
    const std::uint64_t arrival = *sent + 7'000'000;
    // Each of these five differs from the right reply in one thing: the run, the carried send time
    // (one nanosecond later, then earlier), the sequence, or being an echo request instead of a
    // reply.
    deliver(test::echoReplyV4(run + 1, 1, 9, *sent), arrival, 64);
    deliver(test::echoReplyV4(run, 1, 9, *sent + 1), arrival, 64);
    deliver(test::echoReplyV4(run, 1, 9, *sent - 1), arrival, 64);
    deliver(test::echoReplyV4(run, 2, 9, *sent), arrival, 64);
    deliver(ICMPPacket::makeEchoRequest(run, 1, 9, *sent, Family::v4), arrival, 64);
    // None of them ended the echo: it is still registered with its send time, and the series has
    // not finished.
    EXPECT_EQ(test::runOn(net, probe->pendingSendTimestamp(1)), sent) << "the echo is still waiting";
    EXPECT_EQ(series.wait_for(50ms), std::future_status::timeout);

    // A shorter echo sent while this one waits ends first, at its own time-out.
    auto late = spawn(probe->measure(QStringLiteral("1.1.1.1"), 1, 200ms, 0ms, 9));
    // Sequence 2, because echo 1 still holds sequence 1.
    const auto lateSent = waitForPending(*probe, 2);
    ASSERT_TRUE(lateSent);
    // Each echo keeps its own time-out: the 200 ms echo ends while the 10 s echo before it is
    // still waiting.
    ASSERT_EQ(late.wait_for(5s), std::future_status::ready) << "the shorter time-out is not held up";
    EXPECT_EQ(late.get().outcomes, std::vector<EchoOutcome>{EchoOutcome::timeout()});
    EXPECT_EQ(test::runOn(net, probe->pendingSendTimestamp(1)), sent) << "the longer one still waits";

    // The right reply: its round-trip time is the arrival time minus the send time it carries.
    deliver(test::echoReplyV4(run, 1, 9, *sent), arrival, 42);
    ASSERT_EQ(series.wait_for(2s), std::future_status::ready);
    // (arrival - sent) = 7,000,000 ns = 7.0 ms.
    EXPECT_EQ(series.get().outcomes, std::vector<EchoOutcome>{EchoOutcome::reply(7.0, 42)});
    // After the match the echo is no longer registered, so the duplicate ends nothing.
    deliver(test::echoReplyV4(run, 1, 9, *sent), arrival, 42); // a duplicate finds nothing

    // A reply after the time-out is dropped; the outcome stays a time-out.
    deliver(test::echoReplyV4(run, 2, 9, *lateSent), *lateSent + 300'000'000, 64);
    // Echo 2 already timed out at 200 ms, so it is gone; the reply 300 ms after its send finds
    // nothing.
    EXPECT_FALSE(test::runOn(net, probe->pendingSendTimestamp(2)));
    // An echo ended by its own time-out does not yield a late round-trip time.
    EXPECT_FALSE(test::runOn(net, probe->takeLateReplyRtt())) << "its own time-out ended it";

    // Echoes ended early by expireWaiting(): a reply within their own time-out is a late reply, the
    // highest round-trip time handed on once; past the time-out or with another send time it is not.
    std::uint16_t sequence = 2;
    // Trace: a 300 ms reply with the right send time is late and beats the 100 ms one, giving 300;
    // a send time off by one is ignored, leaving 100; 12 s is past the 10 s time-out, leaving 100.
    // The 900 ms duplicate never counts, or the last two would give 900.
    for (const auto& [rttNs, carriedOffset, highest] : {std::tuple{300'000'000ULL, 0ULL, 300.0},
                                                       {600'000'000ULL, 1ULL, 100.0}, {12'000'000'000ULL, 0ULL, 100.0}}) {
        // Two echoes per round with a 10 s time-out; only expireWaiting() ends them within the 2 s
        // checked below.
        auto cut = spawn(probe->measure(QStringLiteral("1.1.1.1"), 2, 10s, 0ms, 9));
        std::array<std::optional<std::uint64_t>, 2> sent;
        for (auto& at : sent) {
            // Sequences go on from 2: rounds use 3 and 4, 5 and 6, then 7 and 8, so `sequence - 1`
            // is the round's first echo.
            ASSERT_TRUE(at = waitForPending(*probe, ++sequence));
            // Ends each echo right after it registers, before the next one is sent.
            test::runOn(net, probe->expireWaiting());
        }
        ASSERT_EQ(cut.wait_for(2s), std::future_status::ready);
        EXPECT_EQ(cut.get().outcomes, std::vector<EchoOutcome>(2, EchoOutcome::timeout()));
        deliver(test::echoReplyV4(run, sequence - 1, 9, *sent[0] + carriedOffset), *sent[0] + rttNs, 64);
        for (std::uint64_t after : {100'000'000ULL, 900'000'000ULL}) // the second one a duplicate
            deliver(test::echoReplyV4(run, sequence, 9, *sent[1]), *sent[1] + after, 64);
        EXPECT_EQ(test::runOn(net, probe->takeLateReplyRtt()), highest) << rttNs;
        // A late round-trip time is handed on once; the second take is empty.
        EXPECT_FALSE(test::runOn(net, probe->takeLateReplyRtt()));
    }
}

TEST_F(IcmpLabTest, RandomLossOnTheRouterShowsInTheLossRatio)
{
    // The router drops each packet with probability 0.3.
    ASSERT_TRUE(lab->addRandomLoss(lab->routerNs, 0.3));
    auto probe = startedProbe();
    // Four series at once on one probe, as the probe service runs its targets: their echoes
    // interleave, each with its own sequence.
    std::vector<std::future<EchoSeries>> running;
    // Four series run at once on one probe: 4 x 50 = 200 echoes, 150 ms time-out, 2 ms apart.
    for (std::uint16_t slot = 0; slot < 4; ++slot)
        running.push_back(spawn(probe->measure(lab->gateway, 50, 150ms, 2ms, slot)));
    EchoSeries all;
    for (auto& f : running) {
        const EchoSeries s = f.get();
        all.outcomes.insert(all.outcomes.end(), s.outcomes.begin(), s.outcomes.end());
    }
    ASSERT_EQ(all.outcomes.size(), 200u);
    // Random loss only gives replies or time-outs, never send failures.
    for (const auto& o : all.outcomes)
        EXPECT_TRUE(o.kind == EchoOutcome::Kind::reply || o.kind == EchoOutcome::Kind::timeout);
    ASSERT_TRUE(all.lossRatio());
    // Binomial(200, 0.3): 0.30 +- 0.032; the bounds are nearly four deviations away.
    EXPECT_GT(*all.lossRatio(), 0.18);
    EXPECT_LT(*all.lossRatio(), 0.42);
    // One counter serves all four series, so the 200 echoes get sequences 1 to 200.
    EXPECT_EQ(test::runOn(net, probe->lastSequence()), 200);
}

TEST_F(IcmpLabTest, TheSequenceWrapsFrom65535ToZero)
{
    auto probe = startedProbe();
    // The next three echoes get 65535, 0 and 1, because the 16-bit sequence wraps.
    test::runOn(net, probe->setLastSequence(65534));
    const EchoSeries series = test::runOn(net, probe->measure(lab->gateway, 3, 1s, 0ms, 1));
    EXPECT_EQ(series.rtts().size(), 3u) << "echoes 65535, 0 and 1 are all matched";
    EXPECT_EQ(test::runOn(net, probe->lastSequence()), 1);
}

TEST_F(IcmpLabTest, ContinuousMeasurementGivesOneTimedEchoPerEchoSent)
{
    auto probe = startedProbe();
    const std::uint16_t before = test::runOn(net, probe->lastSequence());
    // Arguments: 300 ms of sending, 20 ms apart, 200 ms of grace for the last replies, slot 3;
    // that is at most about 16 echoes.
    const auto echoes = test::runOn(net, probe->measureContinuous(lab->gateway, 300ms, 20ms, 200ms, 3));
    const std::uint16_t after = test::runOn(net, probe->lastSequence());
    // One entry per sequence used: each echo sent is listed, answered or not.
    EXPECT_EQ(echoes.size(), static_cast<std::size_t>(after - before));
    EXPECT_GE(echoes.size(), 8u);
    // 300 / 20 gives 15 intervals, so 16 at most; 8 leaves room for a slow machine.
    EXPECT_LE(echoes.size(), 16u);
    for (std::size_t i = 0; i < echoes.size(); ++i) {
        ASSERT_TRUE(echoes[i].rttMilliseconds) << "echo " << i;
        EXPECT_LT(*echoes[i].rttMilliseconds, 50.0);
        // Offsets are seconds from the start: the first echo goes out at once, and later ones are
        // at least 19 ms apart (20 ms spacing, 1 ms clock slack).
        if (i == 0)
            EXPECT_LT(echoes[i].offsetSeconds, 0.05);
        else
            EXPECT_GE(echoes[i].offsetSeconds - echoes[i - 1].offsetSeconds, 0.019);
    }

    // Echoes that get no reply are listed all the same.
    ASSERT_TRUE(lab->dropAll(lab->routerNs, QStringLiteral("1.1.1.1")));
    // 100 ms at 20 ms spacing sends about five echoes; 3 leaves room for a slow machine.
    const auto lost = test::runOn(net, probe->measureContinuous(QStringLiteral("1.1.1.1"), 100ms, 20ms, 100ms, 3));
    EXPECT_GE(lost.size(), 3u);
    for (const auto& e : lost)
        EXPECT_FALSE(e.rttMilliseconds);

    // Duration 0: nothing is sent, the grace is waited all the same.
    const auto start = Clock::now();
    const std::uint16_t sequenceBefore = test::runOn(net, probe->lastSequence());
    // Duration 0 sends nothing and uses no sequence number, but the 150 ms grace still elapses.
    EXPECT_TRUE(test::runOn(net, probe->measureContinuous(lab->gateway, 0ms, 20ms, 150ms, 3)).empty());
    EXPECT_GE(secondsSince(start), 0.145);
    EXPECT_EQ(test::runOn(net, probe->lastSequence()), sequenceBefore);
    // A host that is not a numeric address gives an empty list, not an error.
    EXPECT_TRUE(test::runOn(net, probe->measureContinuous(QStringLiteral("gateway.lan"), 1s, 20ms, 1s, 3)).empty());
}

TEST_F(IcmpLabTest, CancellingTheCallerEndsAContinuousMeasurementEarly)
{
    auto probe = startedProbe();
    asio::cancellation_signal cancel;
    const std::uint16_t sequenceBefore = test::runOn(net, probe->lastSequence());
    const auto start = Clock::now();
    // The cancellation slot is bound to the spawned operation, so emitting the signal cancels the
    // measurement.
    auto echoes = asio::co_spawn(net.executor(), probe->measureContinuous(lab->gateway, 10s, 10ms, 100ms, 1),
                                 asio::bind_cancellation_slot(cancel.slot(), asio::use_future));
    // Cancelled once three echoes are out, however slowly this machine sends them.
    while (static_cast<std::uint16_t>(test::runOn(net, probe->lastSequence()) - sequenceBefore) < 3 &&
           secondsSince(start) < 4.0)
        std::this_thread::sleep_for(10ms);
    // Signals are not thread-safe: emit on the network thread.
    asio::post(net.executor(), [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
    // A terminal cancel ends the 10 s measurement well within 3 s.
    ASSERT_EQ(echoes.wait_for(3s), std::future_status::ready);
    const auto result = echoes.get();
    EXPECT_LT(secondsSince(start), 5.0) << "uncancelled, the measurement runs 10 s";
    // Cancelling still returns the echoes gathered so far, not an exception.
    EXPECT_GE(result.size(), 3u);
}

TEST_F(IcmpLabTest, NoRouteToHostIsRetriedOnceWithAFreshSendTime)
{
    // An unreachable route in the client makes sendto fail with EHOSTUNREACH.
    ASSERT_EQ(lab->run(lab->clientNs, QStringLiteral("ip route add unreachable 10.79.0.200/32")), 0);
    // Removes the route even if an assertion stops the test; stderr is discarded because the route
    // may already be gone.
    Undo undoFirst{[&] { lab->run(lab->clientNs, QStringLiteral("ip route del unreachable 10.79.0.200/32 2>/dev/null")); }};
    // Unpinned: a socket bound to lan0 would take the default route through it instead.
    auto probe = makeProbe();
    // No interface is given, so the socket stays unpinned and uses the client's routing table.
    test::runOn(net, probe->start());
    auto start = Clock::now();
    EchoSeries series = test::runOn(net, probe->measure(QStringLiteral("10.79.0.200"), 1, 1s, 0ms, 1));
    // The failed retry is reported with the errno text of the send.
    EXPECT_EQ(series.outcomes,
              std::vector<EchoOutcome>{EchoOutcome::unreachable(QStringLiteral("ICMP send failed (errno 113: No route to host)"))});
    EXPECT_GE(secondsSince(start), 0.25) << "one retry after 0.25 s";
    // Below 0.9 s: a single retry, and no waiting out the 1 s time-out after it.
    EXPECT_LT(secondsSince(start), 0.9);

    // The route comes back before the retry: the retry is answered, and its round-trip time does
    // not include the 0.25 s wait.
    ASSERT_EQ(lab->run(lab->clientNs, QStringLiteral("ip route add unreachable %1/32").arg(lab->servicesAddr)), 0);
    // The restore thread normally deletes this route first; the undo then fails quietly.
    Undo undoSecond{[&] {
        lab->run(lab->clientNs, QStringLiteral("ip route del unreachable %1/32 2>/dev/null").arg(lab->servicesAddr));
    }};
    // Deletes the route after 100 ms, before the retry at 250 ms, so the retry goes through.
    std::thread restore([&] {
        std::this_thread::sleep_for(100ms);
        lab->run(lab->clientNs, QStringLiteral("ip route del unreachable %1/32").arg(lab->servicesAddr));
    });
    start = Clock::now();
    series = test::runOn(net, probe->measure(lab->servicesAddr, 1, 2s, 0ms, 1));
    const double elapsed = secondsSince(start);
    // Joined before any assertion, so a failing ASSERT cannot leave a joinable thread to be
    // destroyed, which would call std::terminate.
    restore.join();
    ASSERT_EQ(series.outcomes.size(), 1u);
    ASSERT_TRUE(series.outcomes[0].isReply()) << series.outcomes[0].text.toStdString();
    EXPECT_GE(elapsed, 0.25) << "the first send failed";
    // The round-trip time counts from the retry's own send time: well below 50 ms, not 250 ms or
    // more.
    EXPECT_LT(series.outcomes[0].rtt, 50.0);
}

TEST_F(IcmpLabTest, ARefusedSocketNamesTheSysctl)
{
    // A range whose low end is above its high end admits no group, so opening an unprivileged ICMP
    // socket is refused with EACCES.
    ASSERT_EQ(lab->run(lab->clientNs, QStringLiteral("sysctl -qw net.ipv4.ping_group_range='1 0'")), 0);
    // Puts back a range that covers every group.
    Undo reopen{[&] { lab->run(lab->clientNs, QStringLiteral("sysctl -qw net.ipv4.ping_group_range='0 2147483647'")); }};
    auto probe = makeProbe();
    try {
        test::runOn(net, probe->start(lab->clientIf));
        // Reached only if start() returned without throwing.
        FAIL() << "the socket was opened";
    } catch (const ICMPError& e) {
        EXPECT_EQ(e.kind(), ICMPError::Kind::socketCreationFailed);
        EXPECT_EQ(e.errorNumber(), EACCES);
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("ICMP socket could not be opened (errno 13: Permission denied)")));
        EXPECT_TRUE(e.description().contains(QStringLiteral("net.ipv4.ping_group_range")));
    }
    // After a start that threw, measure() reports a send failure instead of throwing.
    EXPECT_EQ(test::runOn(net, probe->measure(lab->gateway, 1, 1s, 0ms, 1)).outcomes,
              std::vector<EchoOutcome>{EchoOutcome::sendFailed(kNotOpen)});
}

namespace {
// Guards the captured log, since the handler can be called from the network thread while the test
// thread reads it.
std::mutex gLogMutex;
QStringList gIcmpLog;
QtMessageHandler gPreviousHandler = nullptr;
void captureIcmpLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Keeps only messages of the probe's ICMP logging category.
    if (context.category != nullptr && QLatin1String(context.category) == QLatin1String("com.tovarhelm.polvarine.icmp")) {
        std::lock_guard lock(gLogMutex);
        gIcmpLog << text;
    }
    // Passes every message on, so the usual output is still printed.
    if (gPreviousHandler != nullptr)
        gPreviousHandler(type, context, text);
}
} // namespace

TEST_F(IcmpLabTest, PinningFollowsTheInterfaceName)
{
    // Installs the capture and keeps the previous handler; the Undo puts it back however the test
    // ends.
    gPreviousHandler = qInstallMessageHandler(captureIcmpLog);
    Undo restoreHandler{[] { qInstallMessageHandler(gPreviousHandler); }};

    auto probe = makeProbe();
    // An unknown interface name does not make start() fail: the socket opens unpinned and still
    // reaches the gateway.
    test::runOn(net, probe->start(QStringLiteral("nosuchif0")));
    EXPECT_FALSE(test::runOn(net, probe->interfacePinned()));
    EXPECT_TRUE(test::runOn(net, probe->measure(lab->gateway, 1, 1s, 0ms, 1)).outcomes.at(0).isReply());
    // A second start while the socket is open changes nothing, not even the interface.
    test::runOn(net, probe->start(lab->clientIf));
    EXPECT_FALSE(test::runOn(net, probe->interfacePinned()));
    test::runOn(net, probe->stop());
    // After stop(), the same start pins the new socket.
    test::runOn(net, probe->start(lab->clientIf));
    EXPECT_TRUE(test::runOn(net, probe->interfacePinned()));
    EXPECT_TRUE(test::runOn(net, probe->measure(lab->gateway, 1, 1s, 0ms, 1)).outcomes.at(0).isReply());
    // Pinned to loopback, the lab is out of reach.
    auto loopbackOnly = makeProbe();
    test::runOn(net, loopbackOnly->start(QStringLiteral("lo")));
    EXPECT_TRUE(test::runOn(net, loopbackOnly->interfacePinned()));
    // Bound to loopback, the echo to the gateway gets no reply.
    EXPECT_FALSE(test::runOn(net, loopbackOnly->measure(lab->gateway, 1, 300ms, 0ms, 1)).outcomes.at(0).isReply());

    std::lock_guard lock(gLogMutex);
    // None of the steps above may log in the ICMP category; on failure the captured lines are
    // printed.
    EXPECT_TRUE(gIcmpLog.isEmpty()) << gIcmpLog.join(u'\n').toStdString();
}

// ICMPv6 to loopback, to the router's link-local address (zoned by the interface) and to a public
// host beyond it: each reply carries its hop limit.
TEST_F(IcmpLabTest, V6EchoesCarryTheHopLimit)
{
    // Unpinned IPv6 probe; the link-local host carries its own zone.
    auto probe = makeProbe(Family::v6);
    test::runOn(net, probe->start());
    // Loopback and the router answer themselves (hop limit 64); the public host is one router away
    // (63).
    for (const auto& [host, hops] : {std::pair{QStringLiteral("::1"), 64},
                                     std::pair{lab->gateway6 + QLatin1Char('%') + lab->clientIf, 64},
                                     std::pair{QStringLiteral("2606:4700:4700::1111"), 63}}) {
        const EchoSeries series = test::runOn(net, probe->measure(host, 2, 1s, 0ms, 1));
        ASSERT_EQ(series.outcomes.size(), 2u);
        for (const auto& o : series.outcomes) {
            ASSERT_TRUE(o.isReply()) << host.toStdString() << ": " << o.text.toStdString();
            EXPECT_EQ(o.ttl, hops) << host.toStdString();
            EXPECT_LT(o.rtt, 50.0);
        }
    }
    // The IPv4 gateway address, given to an IPv6 probe, fails as a send with this text.
    EXPECT_EQ(test::runOn(net, probe->measure(lab->gateway, 1, 1s, 0ms, 1)).outcomes,
              std::vector<EchoOutcome>{EchoOutcome::sendFailed(QStringLiteral("Not a numeric IP address: ") + lab->gateway)});
}

// A zoned host names its interface; an interface made anew gets another index, and the probe follows
// it without losing an echo.
TEST_F(IcmpLabTest, AZonedHostFollowsItsInterfaceToANewIndex)
{
    // Creates a veth pair with fe80::99 on pvz0; nodad skips duplicate-address detection so the
    // address is usable at once, and the loop waits up to 100 x 0.05 s = 5 s for the routes.
    const QString make = QStringLiteral("ip link add pvz0 type veth peer name pvz1 && ip link set pvz1 up && "
                                        "ip link set pvz0 up && ip -6 addr add fe80::99/64 dev pvz0 nodad && "
                                        // until the link is up and its routes are in place, at most 5 s
                                        "for i in $(seq 100); do ip -6 route show table local dev pvz0 | "
                                        "grep -q fe80::99 && ip -6 route show dev pvz0 | grep -q fe80:: && "
                                        "exit 0; sleep 0.05; done; exit 1");
    // Deleting pvz0 also removes its peer, pvz1.
    Undo undo{[this] { lab->run(lab->clientNs, QStringLiteral("ip link del pvz0 2>/dev/null")); }};
    ASSERT_EQ(lab->run(lab->clientNs, make), 0);
    auto probe = makeProbe(Family::v6);
    test::runOn(net, probe->start());
    const QString host = QStringLiteral("fe80::99%pvz0");
    for (int round = 0; round < 2; ++round) {
        // The same host string in both rounds; the second round runs after pvz0 is made anew with
        // another index, and its echoes must still be answered.
        const EchoSeries series = test::runOn(net, probe->measure(host, 2, 1s, 0ms, 0));
        ASSERT_EQ(series.outcomes.size(), 2u);
        for (const auto& o : series.outcomes)
            EXPECT_TRUE(o.isReply()) << "round " << round << ": " << o.text.toStdString();
        // The link made again after the last round is removed by the Undo.
        ASSERT_EQ(lab->run(lab->clientNs, QStringLiteral("ip link del pvz0 && ") + make), 0);
    }
}

// ---------------------------------------------------------------------------------------------
TEST_F(IcmpLabTest, QueuedDatagramsArriveInOrderStampedWithTheirArrivalTime)
{
    // Uses the socket directly, without a probe, pinned to the client interface.
    auto socket = ICMPSocket::open(net.executor(), Family::v4, lab->clientIf);
    ASSERT_TRUE(socket->isInterfacePinned());
    // Two senders in turn: each reply names its own.
    const QString senders[] = {lab->gateway, lab->servicesAddr};
    std::vector<std::uint64_t> sentAt;
    for (std::uint16_t seq = 1; seq <= 5; ++seq) {
        // The send time comes from the same clock as the receive stamps and is carried in the
        // echo.
        sentAt.push_back(ICMPSocket::uptimeNanoseconds());
        socket->send(ICMPPacket::makeEchoRequest(99, seq, 0, sentAt.back(), Family::v4),
                     ICMPSocket::resolveNumericAddress(senders[seq % 2 == 0], Family::v4));
    }
    // Every reply is queued before anybody reads.
    std::this_thread::sleep_for(100ms);
    // Every reply has been queued by now; the stamps must come before this point.
    const std::uint64_t readingStarts = ICMPSocket::uptimeNanoseconds();

    std::mutex mutex;
    std::vector<ReceivedICMPMessage> received;
    // The callback may run on another thread, hence the mutex around `received`.
    socket->startReceiving([&](ReceivedICMPMessage m) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(m));
    });
    // Waits at most 200 x 5 ms = 1 s for the five replies.
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(mutex);
            if (received.size() >= 5)
                break;
        }
        std::this_thread::sleep_for(5ms);
    }
    // Closed before the checks, so no further callback changes `received` while it is read.
    socket->close();
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 5u);
    for (std::uint16_t i = 0; i < 5; ++i) {
        const auto& m = received[i];
        // The body must parse as a reply for identifier 99 as it is, which shows no IP header is
        // left in front.
        const auto fields = ICMPPacket::parseEchoReply(m.body, 99, Family::v4);
        ASSERT_TRUE(fields) << "the bare ICMP message, no IP header";
        EXPECT_EQ(fields->sequence, i + 1);
        EXPECT_EQ(m.sourceAddress, senders[(i + 1) % 2 == 0]);
        // The gateway answers with TTL 64; the services host, one hop further, with 63.
        EXPECT_EQ(m.ttl, (i + 1) % 2 == 0 ? 63 : 64) << "the services host is a hop beyond the router";
        EXPECT_GT(m.receiveTimestampNs, sentAt[i]);
        // The arrival, not the read 100 ms later.
        EXPECT_LT(m.receiveTimestampNs, readingStarts);
        // Each reply arrives within 50 ms of its send.
        EXPECT_LT(m.receiveTimestampNs - sentAt[i], 50'000'000u);
    }
    try {
        // Sending on the closed socket throws with EBADF.
        socket->send(ICMPPacket::makeEchoRequest(99, 6, 0, 0, Family::v4),
                     ICMPSocket::resolveNumericAddress(lab->gateway, Family::v4));
        ADD_FAILURE() << "sent on a closed socket";
    } catch (const ICMPError& e) {
        EXPECT_EQ(e.errorNumber(), EBADF);
    }
}
