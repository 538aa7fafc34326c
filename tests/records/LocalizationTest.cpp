// These tests also run under LC_ALL=hu_HU.UTF-8 (see CMakeLists.txt): the decimal separator must stay a point.
#include "core/records/Localization.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace pv;

// An unknown key is returned as it was given, through both the narrow-string and the QString
// overloads; the non-ASCII dash and quotes show that UTF-8 text passes through intact.
TEST(LocalizationTest, UnknownKeysComeBackUnchanged)
{
    EXPECT_EQ(L("Nincs ilyen kulcs — „idézet”"), QStringLiteral("Nincs ilyen kulcs — „idézet”"));
    EXPECT_EQ(L(QStringLiteral("Rendben")), QStringLiteral("Rendben"));
}

TEST(LocalizationTest, FormatsWithAPointWhateverTheLocale)
{
    // QCoreApplication already switched the C library to the environment's locale.
    std::setlocale(LC_ALL, "");
    // %.0f rounds 12.6 up to 13, and the output uses the point even where the environment's locale
    // would write a comma.
    EXPECT_EQ(LF("A routered %.0f ms alatt válaszol.", {12.6}), QStringLiteral("A routered 13 ms alatt válaszol."));
    EXPECT_EQ(LF("%.1f", {2.5}), QStringLiteral("2.5"));
    // A doubled %% writes a single percent sign right after the number: 12.34 becomes "12.3%".
    EXPECT_EQ(LF("%.1f%%", {12.34}), QStringLiteral("12.3%"));
    EXPECT_EQ(LF("%.2f ms", {1234.5}), QStringLiteral("1234.50 ms"));
}

TEST(LocalizationTest, RoundsLikePrintf)
{
    // Exact binary halves round to the even neighbour, as printf does: 22.5 gives 22, 23.5 gives
    // 24 and 12.5 gives 12.
    EXPECT_EQ(LF("%.0f", {22.5}), QStringLiteral("22"));
    EXPECT_EQ(LF("%.0f", {23.5}), QStringLiteral("24"));
    EXPECT_EQ(LF("%.0f", {12.5}), QStringLiteral("12"));
    EXPECT_EQ(LF("%.1f", {0.05}), QStringLiteral("0.1")); // 0.05 is slightly above in binary
    // The sign survives rounding to zero, so -0.4 reads "-0" and not "0".
    EXPECT_EQ(LF("%.0f", {-0.4}), QStringLiteral("-0"));
}

TEST(LocalizationTest, PositionalAndWholeNumbers)
{
    // "%n$" picks the nth argument whatever its place in the text, %lld takes a 64-bit integer and
    // %@ a string.
    EXPECT_EQ(LF("%1$lld mérés %2$@ alatt.", {20LL, QStringLiteral("60 másodperc")}),
              QStringLiteral("20 mérés 60 másodperc alatt."));
    EXPECT_EQ(LF("%2$@, %1$@", {QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("b, a"));
    EXPECT_EQ(LF("%d/%lld: %@", {3, 4LL, QStringLiteral("x")}), QStringLiteral("3/4: x"));
    EXPECT_EQ(LF("%lld", {-1234567890123LL}), QStringLiteral("-1234567890123"));
    EXPECT_EQ(LF("100%%", {}), QStringLiteral("100%"));
}

TEST(LocalizationTest, MissingArgumentsLeaveThePlaceholder)
{
    // A placeholder with no argument left stays in the text as written, and a lone % at the end is
    // kept rather than dropped.
    EXPECT_EQ(LF("%@ és %@", {QStringLiteral("egy")}), QStringLiteral("egy és %@"));
    EXPECT_EQ(LF("vége %", {}), QStringLiteral("vége %"));
}

TEST(LocalizationTest, WidthAndPadding)
{
    // formatPrintf honours printf flags: zero padding to width 2, width 5 with one decimal padded
    // on the left, and "-" padding on the right.
    EXPECT_EQ(formatPrintf(QStringLiteral("%02d:%02d"), {5, 7}), QStringLiteral("05:07"));
    EXPECT_EQ(formatPrintf(QStringLiteral("[%5.1f]"), {3.14159}), QStringLiteral("[  3.1]"));
    EXPECT_EQ(formatPrintf(QStringLiteral("[%-4d]"), {7}), QStringLiteral("[7   ]"));
}

// Every place that words milliseconds says the same of one figure: under one millisecond is less
// than one in the sentence, the tile and the short figure alike.
TEST(LocalizationTest, MillisecondsUnderOneReadLessThanOneInEveryForm)
{
    // Each row holds one value and what millisecondsText, millisecondsFigure and
    // wholeMillisecondsFigure must give for it. 9.96 keeps one decimal as "10.0" while 12.4 shows
    // "12", so whether a decimal is shown is not decided by the rounded value; 12.5 gives 12 and
    // 123.5 gives 124 by round-half-even. Anything below 1, zero and negatives included, reads as
    // less than one.
    const struct {
        double ms;
        const char* sentence;
        const char* figure;
        const char* whole;
    } cases[] = {
        {0.0, "kevesebb mint 1 ms", "<1", "<1"},   {0.3, "kevesebb mint 1 ms", "<1", "<1"},
        {0.5, "kevesebb mint 1 ms", "<1", "<1"},   {0.7, "kevesebb mint 1 ms", "<1", "<1"},
        {0.999, "kevesebb mint 1 ms", "<1", "<1"}, {-0.4, "kevesebb mint 1 ms", "<1", "<1"},
        {1.0, "1 ms", "1.0", "1"},                 {1.4, "1 ms", "1.4", "1"},
        {9.96, "10 ms", "10.0", "10"},             {12.4, "12 ms", "12", "12"},
        {12.5, "12 ms", "12", "12"},               {123.5, "124 ms", "124", "124"},
    };
    for (const auto& c : cases) {
        // Streaming c.ms adds the failing value to the message, since all the cases share one
        // loop.
        EXPECT_EQ(pv::millisecondsText(c.ms), QString::fromUtf8(c.sentence)) << c.ms;
        EXPECT_EQ(pv::millisecondsFigure(c.ms), QString::fromUtf8(c.figure)) << c.ms;
        EXPECT_EQ(pv::wholeMillisecondsFigure(c.ms), QString::fromUtf8(c.whole)) << c.ms;
    }
}
