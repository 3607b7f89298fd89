/*
 * Turns recipes into INI text and back, with one table of fields driving both directions. An entry
 * pairs a writer with a reader, so reading, writing and the search for unknown keys follow the
 * same list and cannot drift apart. Readers share one convention: an empty text means the value
 * was accepted, anything else is the reason it is refused. Reading takes the bytes once, notes
 * where the keys stand, lets QSettings parse a copy, then checks the version, the single fields
 * and last the values that depend on one another. The first reason found ends it, and no recipe is
 * handed out.
 */
#include "Recipe.h"

#include "files/FileReplacement.h"
#include "Threshold.h"

#include <QFile>
#include <QHash>
#include <QLocale>
#include <QSettings>
#include <QTemporaryFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <utility>

namespace {

using qel::kernels::LocalMethod;

// Serves both directions: nameOf looks up the name to write, readName the value to read. A method
// missing here would be written as an empty text, which readName then refuses, so a new one needs
// its entry.
constexpr std::array<std::pair<LocalMethod, const char*>, 5> Methods{{{LocalMethod::Global, "Global"},
                                                                      {LocalMethod::LocalMean, "LocalMean"},
                                                                      {LocalMethod::Niblack, "Niblack"},
                                                                      {LocalMethod::Sauvola, "Sauvola"},
                                                                      {LocalMethod::Phansalkar, "Phansalkar"}}};
// The order matters only for the refusal text, which lists the names as they stand here: "AND, OR,
// EOR, None".
constexpr std::array<std::pair<Recipe::Operation, const char*>, 4> Operations{{{Recipe::Operation::And, "AND"},
                                                                               {Recipe::Operation::Or, "OR"},
                                                                               {Recipe::Operation::Eor, "EOR"},
                                                                               {Recipe::Operation::None, "None"}}};

// Gives an empty text for a value that the table does not hold.
template <typename Value, std::size_t N>
QString nameOf(const std::array<std::pair<Value, const char*>, N>& names, Value value)
{
    for (const auto& [v, name] : names)
        if (v == value)
            return QString::fromLatin1(name);
    return {};
}

// The match is exact, so "and" is refused where "AND" is accepted. On a refusal the value keeps
// what it held before.
template <typename Value, std::size_t N>
QString readName(const std::array<std::pair<Value, const char*>, N>& names, const QString& text, Value& value)
{
    QStringList known;
    for (const auto& [v, name] : names) {
        if (text == QLatin1String(name)) {
            value = v;
            return {};
        }
        // Collected on the way through, so that a text matching nothing can be answered with the
        // full list of names.
        known << QString::fromLatin1(name);
    }
    return QStringLiteral("\"%1\" is not one of %2").arg(text, known.join(QStringLiteral(", ")));
}

// What a recipe's fields are read into: the area's four keys are checked together afterwards.
struct Reading {
    Recipe recipe;
    // In the order Left, Top, Right, Bottom. They wait here because a Recipe::Area has no way to
    // say that one side is missing.
    std::array<std::optional<int>, 4> area;
};

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Takes just the two spellings that boolText writes; "1", "yes" or "True" is refused and leaves
// the value alone.
QString readBool(const QString& text, bool& value)
{
    if (text != QLatin1String("true") && text != QLatin1String("false"))
        return QStringLiteral("\"%1\" is neither true nor false").arg(text);
    value = text == QLatin1String("true");
    return {};
}

// Both bounds are inclusive, and the value is set only once the number has passed them. A number
// too large for 64 bits fails in toLongLong already, so it is reported as not being a whole number
// rather than as out of range.
template <typename Integer> QString readInteger(const QString& text, Integer min, Integer max, Integer& value)
{
    bool ok = false;
    const qlonglong read = text.toLongLong(&ok);
    if (!ok)
        return QStringLiteral("\"%1\" is not a whole number").arg(text);
    // Compared at 64 bits, before narrowing. With a range of 0 to 255, a text of "256" is refused
    // here instead of being cut down to fit a smaller type.
    if (read < qlonglong(min) || read > qlonglong(max))
        return QStringLiteral("%1 is outside %2 to %3").arg(read).arg(qlonglong(min)).arg(qlonglong(max));
    value = Integer(read);
    return {};
}

// Empty is none.
template <typename Integer>
QString readOptional(const QString& text, Integer min, Integer max, std::optional<Integer>& value)
{
    // An empty value clears what was there, which differs from a key that is absent: readRecipe
    // skips that one and the default stays.
    if (text.isEmpty()) {
        value.reset();
        return {};
    }
    // Read into a local first, so that a refused text leaves the optional as it was.
    Integer read{};
    QString reason = readInteger(text, min, max, read);
    if (reason.isEmpty())
        value = read;
    return reason;
}

// The counterpart of readOptional: no value becomes an empty text, which reads back as no value,
// while 0 stays "0".
template <typename Integer> QString optionalText(const std::optional<Integer>& value)
{
    return value ? QString::number(*value) : QString();
}

QString readReal(const QString& text, double& value)
{
    bool ok = false;
    const double read = text.toDouble(&ok);
    if (!ok || !std::isfinite(read))
        return QStringLiteral("\"%1\" is not a finite number").arg(text);
    value = read;
    return {};
}

QString realText(double value)
{
    // The shortest digits that read back as the same double: 0.2 is written as "0.2", and nothing
    // is lost over repeated saving and reading.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// A text as the settings format reads it back unchanged: plain where it can be, else quoted.
QString quoted(const QString& text)
{
    // QSettings takes a leading @ as the start of a typed value and reads @@ as a plain @, so a
    // text such as "@5" is written as "@@5".
    QString value = text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    // What is not on this short list is quoted. A comma would otherwise make QSettings read a
    // list, a semicolon would start a comment, and spaces at the ends would be trimmed away.
    const bool plain =
        !value.isEmpty() && value.trimmed() == value && std::all_of(value.begin(), value.end(), [](QChar c) {
            return c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('+') || c == QLatin1Char('-')
                   || c == QLatin1Char('&') || c == QLatin1Char('@');
        });
    // An empty text needs no quotes: the key is written with nothing after the equals sign.
    if (plain || value.isEmpty())
        return value;
    QString out = QStringLiteral("\"");
    // Inside quotes, a quote or backslash needs a backslash before it. Line breaks become escapes
    // too, which keeps the value on one line, as linesOf expects of a key.
    for (QChar c : value) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += c;
        }
    }
    return out + QLatin1Char('"');
}

// One key of the file: how it is written and read. The table's order is the file's.
struct Field {
    QString section;
    QString key;
    std::function<QString(const Recipe&)> write;
    std::function<QString(Reading&, const QString&)> read;  // the reason it is refused, or empty
};

// Adds the keys of one view. The member pointer picks the view, so Master and Processing get the
// same keys and limits from one piece of code.
void addView(QList<Field>& fields, const QString& section, Recipe::View Recipe::*view)
{
    // Returns a reference into the recipe being read, through which the readers store their
    // values. The readers copy this lambda and the member pointer, because they outlive this call
    // inside the table.
    auto local = [view](Reading& r) -> qel::kernels::LocalThresholdSettings& {
        return (r.recipe.*view).binarization.local;
    };
    using Settings = qel::kernels::LocalThresholdSettings;
    fields << Field{section, QStringLiteral("Threshold"),
                    [view](const Recipe& r) { return quoted((r.*view).threshold); },
                    [view](Reading& r, const QString& text) {
                        (r.recipe.*view).threshold = text;
                        // Any text is accepted at this point. Whether it suits the binarization is
                        // checked in readRecipe, once the other keys of the view are known.
                        return QString();
                    }}
           << Field{section, QStringLiteral("Method"),
                    [view](const Recipe& r) { return nameOf(Methods, (r.*view).binarization.local.method); },
                    [local](Reading& r, const QString& text) { return readName(Methods, text, local(r).method); }}
           << Field{section, QStringLiteral("Radius"),
                    [view](const Recipe& r) { return QString::number((r.*view).binarization.local.radius); },
                    [local](Reading& r, const QString& text) {
                        // The limits come from the kernel's own settings, so the file accepts the
                        // radii declared there and no others.
                        return readInteger(text, Settings::MinRadius, Settings::MaxRadius, local(r).radius);
                    }}
           << Field{section, QStringLiteral("K"),
                    [view](const Recipe& r) { return realText((r.*view).binarization.local.k); },
                    [local](Reading& r, const QString& text) { return readReal(text, local(r).k); }}
           << Field{section, QStringLiteral("R"),
                    [view](const Recipe& r) { return realText((r.*view).binarization.local.r); },
                    [local](Reading& r, const QString& text) {
                        // Goes through a local because R has a further condition: 0 and negative
                        // numbers are finite and pass readReal, but must not reach the settings.
                        double value = 0;
                        QString reason = readReal(text, value);
                        if (reason.isEmpty() && value <= 0)
                            reason = QStringLiteral("%1 is not above 0").arg(text);
                        if (reason.isEmpty())
                            local(r).r = value;
                        return reason;
                    }}
           << Field{section, QStringLiteral("Dark"),
                    [view](const Recipe& r) { return boolText((r.*view).binarization.dark); },
                    [view](Reading& r, const QString& text) {
                        return readBool(text, (r.recipe.*view).binarization.dark);
                    }}
           << Field{section, QStringLiteral("High"),
                    [view](const Recipe& r) { return optionalText((r.*view).binarization.high); },
                    [view](Reading& r, const QString& text) {
                        // Bounded to the 8-bit grey levels; left empty, the view has no high
                        // level.
                        return readOptional(text, 0, 255, (r.recipe.*view).binarization.high);
                    }};
}

// For limits of the inspection that may be absent. The integer type follows from the member, so
// the upper bound is the largest number that member can hold, and negative numbers are refused.
template <typename Integer>
Field optionalField(const QString& section, const QString& key, std::optional<Integer> InspectionSettings::*member)
{
    return Field{section, key, [member](const Recipe& r) { return optionalText(r.inspection.*member); },
                 [member](Reading& r, const QString& text) {
                     return readOptional(text, Integer(0), std::numeric_limits<Integer>::max(),
                                         r.recipe.inspection.*member);
                 }};
}

// For flags that are direct members of Recipe. Flags inside the inspection or the looks need one
// more step to reach and have their entries written out in the table.
Field boolField(const QString& section, const QString& key, bool Recipe::*owner)
{
    return Field{section, key, [owner](const Recipe& r) { return boolText(r.*owner); },
                 [owner](Reading& r, const QString& text) { return readBool(text, r.recipe.*owner); }};
}

// The table is built on the first call and shared from then on. Its order decides two things:
// where a key stands in the written file, and which refusal is reported when several values are
// bad.
const QList<Field>& fields()
{
    static const QList<Field> table = [] {
        QList<Field> f;
        // Writing puts down the current version, whatever version was read. The reader accepts
        // anything because readRecipe has already judged the value; the entry must still be here
        // so that the key is written and counts as known.
        f << Field{QStringLiteral("Recipe"), QStringLiteral("Version"),
                   [](const Recipe&) { return QString::number(Recipe::Version); },
                   [](Reading&, const QString&) { return QString(); }};  // read before all others
        addView(f, QStringLiteral("Master"), &Recipe::master);
        addView(f, QStringLiteral("Processing"), &Recipe::processing);
        const std::array<const char*, 4> sides{"Left", "Top", "Right", "Bottom"};
        // The index ties three lists together: these names, the values gathered by the writer and
        // the four slots of Reading. All must keep the order Left, Top, Right, Bottom.
        for (std::size_t i = 0; i < sides.size(); ++i) {
            f << Field{QStringLiteral("Area"), QString::fromLatin1(sides[i]),
                       [i](const Recipe& r) {
                           // Without an area all four keys are written empty, which reads back as
                           // no area.
                           if (!r.area)
                               return QString();
                           const std::array<int, 4> v{r.area->left, r.area->top, r.area->right, r.area->bottom};
                           return QString::number(v[i]);
                       },
                       [i](Reading& r, const QString& text) {
                           // Goes to the slot in Reading, not to the recipe; readRecipe builds the
                           // area after it has seen all four sides.
                           return readOptional(text, 0, std::numeric_limits<int>::max(), r.area[i]);
                       }};
        }
        f << Field{QStringLiteral("Logic"), QStringLiteral("Operation"),
                   [](const Recipe& r) { return nameOf(Operations, r.operation); },
                   [](Reading& r, const QString& text) { return readName(Operations, text, r.recipe.operation); }};
        const QString inspection = QStringLiteral("Inspection");
        f << boolField(inspection, QStringLiteral("Enabled"), &Recipe::inspect)
          << Field{inspection, QStringLiteral("Align"), [](const Recipe& r) { return boolText(r.inspection.align); },
                   [](Reading& r, const QString& text) { return readBool(text, r.recipe.inspection.align); }}
          << Field{inspection, QStringLiteral("Search"),
                   [](const Recipe& r) { return QString::number(r.inspection.search); },
                   [](Reading& r, const QString& text) {
                       return readInteger(text, 0, InspectionSettings::MaxSearch, r.recipe.inspection.search);
                   }}
          << Field{inspection, QStringLiteral("Tolerance"),
                   [](const Recipe& r) { return QString::number(r.inspection.tolerance); },
                   [](Reading& r, const QString& text) {
                       return readInteger(text, 0, InspectionSettings::MaxTolerance, r.recipe.inspection.tolerance);
                   }}
          << Field{inspection, QStringLiteral("MinArea"),
                   [](const Recipe& r) { return QString::number(r.inspection.minArea); },
                   [](Reading& r, const QString& text) {
                       // The two bounds are spelled as 64-bit numbers because the template takes
                       // one type for the bounds and the target.
                       return readInteger(text, std::int64_t(0), std::numeric_limits<std::int64_t>::max(),
                                          r.recipe.inspection.minArea);
                   }}
          << optionalField(inspection, QStringLiteral("MaxArea"), &InspectionSettings::maxArea)
          << optionalField(inspection, QStringLiteral("MaxBlobs"), &InspectionSettings::maxBlobs)
          << optionalField(inspection, QStringLiteral("MaxTotalArea"), &InspectionSettings::maxTotalArea)
          << optionalField(inspection, QStringLiteral("MaxBlobArea"), &InspectionSettings::maxBlobArea);
        f << Field{QStringLiteral("Looks"), QStringLiteral("GreyBeneath"),
                   [](const Recipe& r) { return boolText(r.looks.greyBeneath); },
                   [](Reading& r, const QString& text) { return readBool(text, r.recipe.looks.greyBeneath); }}
          << Field{QStringLiteral("Looks"), QStringLiteral("FragileBand"),
                   [](const Recipe& r) { return boolText(r.looks.fragileBand); },
                   [](Reading& r, const QString& text) { return readBool(text, r.recipe.looks.fragileBand); }}
          << Field{QStringLiteral("Looks"), QStringLiteral("BandWidth"),
                   [](const Recipe& r) { return QString::number(r.looks.bandWidth); },
                   [](Reading& r, const QString& text) {
                       // Starts at 1, unlike the other whole numbers of the inspection and the
                       // looks: a band of width 0 is refused, and fragileBand is what turns the
                       // band off.
                       return readInteger(text, 1, Recipe::Looks::MaxBand, r.recipe.looks.bandWidth);
                   }};
        return f;
    }();
    return table;
}

// Where each key stands in the file, and the lines of keys not in the table, found by a look at
// the lines; the values themselves come from QSettings.
struct FileLines {
    QHash<QString, int> keyLines;      // "Section/Key" -> line
    QHash<QString, int> sectionLines;  // "Section" -> line
    QList<Recipe::UnknownKey> keys;    // every key, in the file's order
};

// A light look at the text that serves messages and unknown keys. QSettings gives no line numbers,
// and no original wording of a line, so both are gathered here from the same bytes.
FileLines linesOf(const QByteArray& bytes)
{
    FileLines lines;
    // Keys ahead of the first section header belong to General, as in QSettings.
    QString section = QStringLiteral("General");
    int number = 0;
    for (const QByteArray& raw : bytes.split('\n')) {
        ++number;
        // Trimming also removes the carriage return of files with Windows line ends, which
        // splitting at the line feed leaves behind.
        const QString line = QString::fromUtf8(raw).trimmed();
        // Blank lines and comments are counted but not recorded, so the numbers still agree with
        // what an editor shows.
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed();
            // A section that is opened twice keeps the later line, as a repeated key does below.
            lines.sectionLines.insert(section, number);
            continue;
        }
        const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
        lines.keyLines.insert(section + QLatin1Char('/') + key, number);
        // The whole line is kept, not just the key, so that an unknown key can be written again
        // without interpreting its value.
        lines.keys << Recipe::UnknownKey{section, line, number};
    }
    return lines;
}

// Takes the whole line and cuts it at the first equals sign, as linesOf does. Section and key must
// both match exactly: a known key under the wrong section counts as unknown.
bool known(const QString& section, const QString& line)
{
    const QString key = line.section(QLatin1Char('='), 0, 0).trimmed();
    return std::any_of(fields().begin(), fields().end(),
                       [&](const Field& f) { return f.section == section && f.key == key; });
}

}  // namespace

// Uses the table of the file, so a name shown elsewhere is spelled as in a recipe.
QString operationName(Recipe::Operation operation)
{
    return nameOf(Operations, operation);
}

// Either the recipe or the refusal is set on return, never both. Notes are added only when no
// refusal can follow any more.
RecipeReading readRecipe(const QString& path)
{
    RecipeReading outcome;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        outcome.refusal = QStringLiteral("%1: %2").arg(path, file.errorString());
        return outcome;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const FileLines lines = linesOf(bytes);
    // QSettings keeps what it read of a file and trusts it while the file's size and time stamp
    // stay the same, and a file replaced within the clock's tick keeps its time stamp. A copy
    // under a name of its own is always read afresh, and holds exactly the bytes looked at above.
    QTemporaryFile copy;
    // The flush matters: QSettings opens the copy by its name and would miss bytes still held in
    // this object's buffer. A short write counts as a failure, since half a recipe could still
    // parse.
    if (!copy.open() || copy.write(bytes) != bytes.size() || !copy.flush()) {
        outcome.refusal =
            QStringLiteral("%1: no private copy could be made to read it: %2").arg(path, copy.errorString());
        return outcome;
    }
    // The copy is declared before the settings and so outlives them; its file is removed when it
    // goes out of scope.
    QSettings settings(copy.fileName(), QSettings::IniFormat);
    if (settings.status() != QSettings::NoError) {
        outcome.refusal = QStringLiteral("%1: not a file in the settings format").arg(path);
        return outcome;
    }

    auto refuse = [&](const QString& section, const QString& key, const QString& reason) {
        // Falls back from the key's line to its section's line, and then to 0, in which case the
        // path stands alone. A reason can concern a key that the file leaves out.
        const int line = lines.keyLines.value(section + QLatin1Char('/') + key, lines.sectionLines.value(section));
        const QString where = line > 0 ? QStringLiteral("%1, line %2").arg(path).arg(line) : path;
        outcome.refusal = QStringLiteral("%1: [%2] %3: %4.").arg(where, section, key, reason);
        return outcome;
    };

    // Judged before all other keys, so that a newer file is refused for its version and not for
    // some value that this program cannot read.
    const QVariant version = settings.value(QStringLiteral("Recipe/Version"));
    if (!version.isValid())
        return refuse(QStringLiteral("Recipe"), QStringLiteral("Version"), QStringLiteral("missing"));
    int read = 0;
    // The lowest version is 1, so 0 is refused as outside the range.
    if (QString reason = readInteger(version.toString(), 1, std::numeric_limits<int>::max(), read); !reason.isEmpty())
        return refuse(QStringLiteral("Recipe"), QStringLiteral("Version"), reason);
    if (read > Recipe::Version)
        return refuse(QStringLiteral("Recipe"), QStringLiteral("Version"),
                      QStringLiteral("the recipe is of version %1, and this program reads version %2 and older")
                          .arg(read)
                          .arg(Recipe::Version));

    Reading reading;
    // An absent key is no error: the recipe keeps the default it was constructed with, so a file
    // may hold as little as its version.
    for (const Field& field : fields()) {
        const QVariant value = settings.value(field.section + QLatin1Char('/') + field.key);
        if (!value.isValid())
            continue;
        // QSettings splits a value at an unquoted comma, so K=0,2 arrives as the list "0" and "2".
        // Refusing it names the real cause, where turning the list into a text would lose it.
        if (value.typeId() == QMetaType::QStringList)
            return refuse(field.section, field.key, QStringLiteral("a comma outside quotes"));
        if (QString reason = field.read(reading, value.toString()); !reason.isEmpty())
            return refuse(field.section, field.key, reason);
    }

    // The sides make sense only together: Left=0 with the other three empty or absent is refused,
    // not completed with guesses.
    const auto& a = reading.area;
    const bool none = std::none_of(a.begin(), a.end(), [](const auto& v) { return v.has_value(); });
    const bool all = std::all_of(a.begin(), a.end(), [](const auto& v) { return v.has_value(); });
    if (!none && !all)
        return refuse(QStringLiteral("Area"), QStringLiteral("Left"),
                      QStringLiteral("give all four of Left, Top, Right and Bottom, or none"));
    if (all) {
        // The sides are inclusive, so Left equal to Right is an area one pixel wide and is
        // accepted. Whether it fits a picture cannot be checked here, as no picture is known.
        if (*a[0] > *a[2] || *a[1] > *a[3])
            return refuse(QStringLiteral("Area"), QStringLiteral("Left"),
                          QStringLiteral("the left or top side is beyond the right or bottom one"));
        reading.recipe.area = Recipe::Area{*a[0], *a[1], *a[2], *a[3]};
    }
    // Waits until the table is done because the check weighs the threshold against the
    // binarization, which come from separate keys. The reason is reported under High, whichever of
    // the two was changed.
    for (const auto& [section, view] : {std::pair{QStringLiteral("Master"), &Recipe::master},
                                        std::pair{QStringLiteral("Processing"), &Recipe::processing}}) {
        const Recipe::View& v = reading.recipe.*view;
        // The last character is dropped because refuse ends the message with a full stop of its
        // own.
        if (QString reason = v.binarization.refusal(Threshold::read(v.threshold)); !reason.isEmpty())
            return refuse(section, QStringLiteral("High"), reason.chopped(1));
    }
    const InspectionSettings& s = reading.recipe.inspection;
    // Equal limits are accepted. With MinArea 10 and MaxArea 5 the reason reads "5 is below
    // MinArea 10"; a MinArea missing from the file takes part with its default.
    if (s.maxArea && *s.maxArea < s.minArea)
        return refuse(QStringLiteral("Inspection"), QStringLiteral("MaxArea"),
                      QStringLiteral("%1 is below MinArea %2").arg(*s.maxArea).arg(s.minArea));

    // An unknown key is no reason to refuse. It is kept with its section for recipeText and
    // mentioned in a note, so a misspelt key does not go unnoticed.
    for (const Recipe::UnknownKey& key : lines.keys) {
        if (known(key.section, key.line))
            continue;
        reading.recipe.unknownKeys << key;
        outcome.notes << QStringLiteral("%1, line %2: [%3] %4 is not known to this program; it is kept.")
                             .arg(path)
                             .arg(key.lineNumber)
                             .arg(key.section, key.line.section(QLatin1Char('='), 0, 0).trimmed());
    }
    outcome.recipe = std::move(reading.recipe);
    return outcome;
}

// Sections come in the order of the table, followed by those that only unknown keys have. The
// result depends on the recipe alone, so equal recipes give equal bytes.
QByteArray recipeText(const Recipe& recipe)
{
    QString text;
    QStringList sections;
    for (const Field& field : fields())
        if (!sections.contains(field.section))
            sections << field.section;
    for (const Recipe::UnknownKey& key : recipe.unknownKeys)
        if (!sections.contains(key.section))
            sections << key.section;
    for (const QString& section : sections) {
        // Puts an empty line between sections but none at the top of the file.
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += QLatin1Char('[') + section + QLatin1String("]\n");
        // The fields are filtered by section rather than written straight through, so that the
        // unknown keys of a section can follow its known ones under the same header.
        for (const Field& field : fields())
            if (field.section == section)
                text += field.key + QLatin1Char('=') + field.write(recipe) + QLatin1Char('\n');
        for (const Recipe::UnknownKey& key : recipe.unknownKeys)
            if (key.section == section)
                text += key.line + QLatin1Char('\n');
    }
    return text.toUtf8();
}

// Failures leave as exceptions; the caller has to catch them.
void saveRecipe(const Recipe& recipe, const QString& path)
{
    QByteArray bytes = recipeText(recipe);
    FileReplacement file(path, bytes.size());
    // The piece only points at the bytes, so they must stay alive and unchanged until the write is
    // done.
    const iovec piece{bytes.data(), std::size_t(bytes.size())};
    file.write(&piece, 1);
    // Comes last, after the write: it is this step that puts the new file in the old one's place.
    file.commit();
}
