/*
 * Checks how a text becomes a binarization threshold from 0 to 255 and how a threshold is written
 * back as text. The tables feed Threshold::read one text at a time and cover number syntax,
 * rounding, limits and prefixed bases; the last tests cover Threshold::shown and the way back
 * through read.
 */
#include "Threshold.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <ostream>

namespace {

struct Case {
    const char16_t* text;
    int threshold;
};

// The text in quotes, with its blanks as they are and other characters that a test name
// cannot show written out.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << '"';
    // Runs up to the terminating zero, so a text must not contain one. The switch to hex lasts
    // until it is undone, hence the std::dec, while setw holds for one output only.
    for (const char16_t* p = c.text; *p; ++p) {
        if (*p == u'\t')
            *out << "\\t";
        else if (*p == u'\n')
            *out << "\\n";
        else if (*p == u'\r')
            *out << "\\r";
        else if (*p < 0x20 || *p > 0x7e)
            *out << "\\u" << std::hex << std::setw(4) << std::setfill('0') << int(*p) << std::dec;
        else
            *out << char(*p);
    }
    *out << '"';
}

// The tables have no name generator, so their tests are numbered and PrintTo is what identifies a
// failing text.
class ThresholdRead : public ::testing::TestWithParam<Case> {};

TEST_P(ThresholdRead, GivesTheThresholdOfTheText)
{
    const Case& c = GetParam();
    EXPECT_EQ(Threshold::read(QString::fromUtf16(c.text)), c.threshold)
        << "text \"" << QString::fromUtf16(c.text).toStdString() << '"';
}

INSTANTIATE_TEST_SUITE_P(NoNumber, ThresholdRead,
                         ::testing::Values(Case{u"", 0}, Case{u"   ", 0}, Case{u"abc", 0}, Case{u"x12", 0},
                                           Case{u"-", 0}, Case{u"+", 0}, Case{u" - ", 0}, Case{u".", 0}, Case{u"-.", 0},
                                           Case{u"E5", 0}, Case{u"&", 0}, Case{u"&H", 0}, Case{u"&Hxyz", 0},
                                           Case{u"&X12", 0}, Case{u"-&H10", 0}));

INSTANTIATE_TEST_SUITE_P(Plain, ThresholdRead,
                         ::testing::Values(Case{u"0", 0}, Case{u"128", 128}, Case{u"255", 255}, Case{u"+77", 77},
                                           Case{u"007", 7}, Case{u"12abc", 12}, Case{u"12.7.3", 13}, Case{u"1,5", 1},
                                           Case{u"200,9", 200}, Case{u"-5", 0}, Case{u"-7", 0}, Case{u"300", 255},
                                           Case{u"256", 255}, Case{u"12\r3", 12}, Case{u"9\u00e97", 9},
                                           Case{u"\uff11\uff12", 0}));

// Blanks, tabs and line feeds are skipped even inside a number or a prefix. A carriage return is
// not: "12\r3" in the table above gives 12.
INSTANTIATE_TEST_SUITE_P(IgnoredWhitespace, ThresholdRead,
                         ::testing::Values(Case{u" 128", 128}, Case{u"1 2 8", 128}, Case{u"\t12\t8", 128},
                                           Case{u"1\n28", 128}, Case{u" - 5", 0}, Case{u"2 . 5 E 1", 25},
                                           Case{u"& h 1 0", 16}, Case{u"12 x 3", 12}));

// Halves go to the even neighbour: 127.5 and 128.5 both give 128, and 254.5 gives 254. The last
// text is 254 too, because the nearest double to it is exactly 254.5.
INSTANTIATE_TEST_SUITE_P(Rounding, ThresholdRead,
                         ::testing::Values(Case{u"0.5", 0}, Case{u"1.5", 2}, Case{u"127.5", 128}, Case{u"128.5", 128},
                                           Case{u"254.5", 254}, Case{u"255.5", 255}, Case{u"-0.5", 0}, Case{u"-0.4", 0},
                                           Case{u"12.4999", 12}, Case{u"12.5001", 13}, Case{u".5", 0}, Case{u"7.", 7},
                                           Case{u"254.50000000000001", 254}));

// D serves as E does, and an exponent without digits is dropped. "1.275E2" must be converted as a
// whole: a stored 1.275 times 100 falls just short of 127.5 and would round to 127.
INSTANTIATE_TEST_SUITE_P(Exponents, ThresholdRead,
                         ::testing::Values(Case{u"2.5E1", 25}, Case{u"2.5e1", 25}, Case{u"2.5D1", 25},
                                           Case{u"2.5d+1", 25}, Case{u"1e2", 100}, Case{u"1000e-1", 100},
                                           Case{u"1e", 1}, Case{u"1e+", 1}, Case{u"1ex", 1}, Case{u"12.5e0", 12},
                                           Case{u"1.275E2", 128}, Case{u"5E-1", 0}));

// The limits have to hold before any narrowing to int, which 2147483648 would overflow. Values
// beyond a double's range, and exponents too long for an int, still end at the limit on their
// side.
INSTANTIATE_TEST_SUITE_P(Huge, ThresholdRead,
                         ::testing::Values(Case{u"2147483647", 255}, Case{u"2147483648", 255}, Case{u"-2147483649", 0},
                                           Case{u"99999999999999999999999", 255}, Case{u"1E30", 255}, Case{u"-1E30", 0},
                                           Case{u"1e400", 255}, Case{u"-1e400", 0}, Case{u"1e-400", 0},
                                           Case{u"1e99999999999999", 255}, Case{u"0.00000000000000000001e400", 255},
                                           Case{u"5000e-400", 0}));

// The value decides the width, not the number of digits. Up to FFFF it is a signed 16-bit number,
// so &H8000 is -32768 and gives 0, while &H10000 is 65536 and gives 255. &HFFFFFFFF is -1 in 32
// bits. A digit foreign to the base ends the number: &O178 is octal 17, so 15.
INSTANTIATE_TEST_SUITE_P(HexAndOctal, ThresholdRead,
                         ::testing::Values(Case{u"&H80", 128}, Case{u"&hff", 255}, Case{u"&HFf", 255},
                                           Case{u"&H100", 255}, Case{u"&H7FFF", 255}, Case{u"&H8000", 0},
                                           Case{u"&HFFFF", 0}, Case{u"&H10000", 255}, Case{u"&HFFFFFFFF", 0},
                                           Case{u"&H7FFFFFFF", 255}, Case{u"&H100000000", 255}, Case{u"&H10G", 16},
                                           Case{u"&H1.5", 1}, Case{u"&O17", 15}, Case{u"&o200", 128},
                                           Case{u"&O178", 15}, Case{u"&O177777", 0}, Case{u"&O377", 255},
                                           Case{u"&H0000FFFF", 0}, Case{u"&H000000000080", 128},
                                           Case{u"&O000000000000000377", 255}));

TEST(ThresholdShown, IsABlankThenTheDigits)
{
    EXPECT_EQ(Threshold::shown(128), QStringLiteral(" 128"));
    EXPECT_EQ(Threshold::shown(0), QStringLiteral(" 0"));
    // The blank stands in the place of the sign, so a negative number has none.
    EXPECT_EQ(Threshold::shown(-3), QStringLiteral("-3"));
}

// Relies on read skipping the leading blank; every threshold in the range must survive the round
// trip.
TEST(ThresholdShown, ReadsBackAsTheSameThreshold)
{
    for (int t = 0; t <= 255; ++t)
        EXPECT_EQ(Threshold::read(Threshold::shown(t)), t);
}

}  // namespace
