#include "Threshold.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace Threshold {
namespace {

int clampToThreshold(double value)
{
    if (value <= Min)
        return Min;
    if (value >= Max)
        return Max;
    return static_cast<int>(value);
}

// Round to the nearest integer, halfway values to the even one, whatever the FPU's mode.
double roundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5)
        return floor + 1;
    if (fraction < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// The ASCII characters of the text up to its first other character, without the blanks, tabs
// and line feeds that the rule ignores.
std::string compacted(QStringView text)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()));
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n')
            continue;
        if (c.unicode() > 0x7f)
            break;
        out.push_back(static_cast<char>(c.unicode()));
    }
    return out;
}

bool isDigit(char c, int radix)
{
    if (radix == 16)
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    return c >= '0' && c < '0' + radix;
}

// "&H" / "&O" digits from position i; signed in 16 bits when they fit there, else 32.
int readRadixInteger(const std::string& s, std::size_t i, int radix)
{
    std::uint64_t value = 0;
    for (; i < s.size() && isDigit(s[i], radix); ++i) {
        int digit = 0;
        std::from_chars(&s[i], &s[i] + 1, digit, radix);
        value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
        if (value > 0xFFFFFFFFu)
            return Max;
    }
    if (value <= 0xFFFFu)
        return clampToThreshold(static_cast<std::int16_t>(value));
    return clampToThreshold(static_cast<std::int32_t>(value));
}

std::string digitsFrom(const std::string& s, std::size_t& i)
{
    const std::size_t start = i;
    while (i < s.size() && isDigit(s[i], 10))
        ++i;
    return s.substr(start, i - start);
}

// The exponent digits as a number, saturated far beyond any double's range.
long saturatedExponent(const std::string& exponent)
{
    long value = 0;
    for (const char c : exponent)
        if (c != '-')
            value = std::min(value * 10 + (c - '0'), 100000L);
    return !exponent.empty() && exponent.front() == '-' ? -value : value;
}

int readDecimal(const std::string& s, std::size_t i)
{
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    const std::string whole = digitsFrom(s, i);
    std::string fraction;
    if (i < s.size() && s[i] == '.')
        fraction = digitsFrom(s, ++i);
    if (whole.empty() && fraction.empty())
        return 0;

    std::string exponent;  // "-" and digits, or digits, or nothing
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
        std::size_t j = i + 1;
        std::string sign;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            sign = s[j++] == '-' ? "-" : "";
        const std::string digits = digitsFrom(s, j);
        if (!digits.empty())
            exponent = sign + digits;
    }

    const std::string number = (negative ? "-" : "") + (whole.empty() ? "0" : whole) + "." + fraction
                               + (exponent.empty() ? "" : "e" + exponent);
    double value = 0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Beyond a double's range: decide by the decimal magnitude whether it is huge or tiny.
        const std::string digits = whole + fraction;
        const auto lead = static_cast<long>(digits.find_first_not_of('0'));
        const long magnitude = static_cast<long>(whole.size()) - lead - 1 + saturatedExponent(exponent);
        return magnitude > 0 && !negative ? Max : Min;
    }
    return clampToThreshold(roundHalfEven(value));
}

}  // namespace

int read(QStringView text)
{
    const std::string s = compacted(text);
    if (s.size() >= 2 && s[0] == '&') {
        if (s[1] == 'h' || s[1] == 'H')
            return readRadixInteger(s, 2, 16);
        if (s[1] == 'o' || s[1] == 'O')
            return readRadixInteger(s, 2, 8);
    }
    return readDecimal(s, 0);
}

QString shown(int threshold)
{
    const QString digits = QString::number(threshold);
    return threshold < 0 ? digits : QLatin1Char(' ') + digits;
}

}  // namespace Threshold
