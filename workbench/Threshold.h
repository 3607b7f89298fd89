#pragma once

#include <QString>
#include <QStringView>

// How the workbench turns the text of the threshold box into a threshold, and back.
namespace Threshold {

constexpr int Min = 0;
constexpr int Max = 255;

// The threshold 0..255 that a text stands for.
//
// The value is the number at the start of the text; blanks, tabs and line feeds are ignored
// wherever they stand ("1 2 8" is 128) and reading stops at the first character that cannot
// continue the number. A number is an optional sign, decimal digits with at most one "." (a
// point whatever the locale, so "1,5" is 1) and an optional exponent after E or D in either
// case ("2.5E1", "2.5d1"), or "&H" / "&O" (either case) and hexadecimal / octal digits. A
// text without a number at its start ("", "abc", a lone sign) is 0.
//
// The value is rounded to the nearest integer, halfway values to the even one (127.5 and
// 128.5 are both 128), then clamped to 0..255. Values too large for any integer type clamp
// the same way: 1E30 is 255, -1E30 is 0.
//
// "&H" and "&O" values are signed two's complement numbers of the smallest width, 16 or 32
// bits, that holds their value; leading zeros do not count: "&HFFFF", "&H0000FFFF" and
// "&HFFFFFFFF" are -1 and so 0, "&H8000" is -32768 and so 0, while "&H10000" is 65536 and so
// 255. A value beyond 32 bits is a positive value beyond any threshold, so 255; digits that
// are only leading zeros are not (&H000000000080 is 128).
int read(QStringView text);

// The form in which the workbench writes a threshold into the box: the place of the sign (a
// blank for values >= 0, "-" below) followed by the decimal digits, so 128 is " 128".
QString shown(int threshold);

}  // namespace Threshold
