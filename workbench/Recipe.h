#pragma once

#include "inspection/InspectionSettings.h"
#include "ViewBinarization.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Everything that decides a result, in one plain value that a recipe file holds: the threshold
// and binarization of the master and processing views, the processing area, the logic
// operation, the inspection and the binary looks. No window: the batch command reads it too.
struct Recipe {
    static constexpr int Version = 1;

    enum class Operation { None, And, Or, Eor };

    struct View {
        QString threshold = QStringLiteral("128");  // the box's text, as typed
        ViewBinarization binarization;
        friend bool operator==(const View&, const View&) = default;
    };

    // In image pixels, inclusive.
    struct Area {
        int left = 0, top = 0, right = 0, bottom = 0;
        friend bool operator==(const Area&, const Area&) = default;
    };

    struct Looks {
        static constexpr int DefaultBand = 4;
        static constexpr int MaxBand = 32;
        bool greyBeneath = false;
        bool fragileBand = false;
        int bandWidth = DefaultBand;
        friend bool operator==(const Looks&, const Looks&) = default;
    };

    // A key this program does not know, kept as it was written so that saving again keeps it.
    struct UnknownKey {
        QString section;
        QString line;  // the whole line, "Key=value"
        int lineNumber = 0;
        friend bool operator==(const UnknownKey&, const UnknownKey&) = default;
    };

    View master;
    View processing;
    std::optional<Area> area;  // none: the whole image
    Operation operation = Operation::None;
    bool inspect = false;
    InspectionSettings inspection;
    Looks looks;
    QList<UnknownKey> unknownKeys;

    friend bool operator==(const Recipe&, const Recipe&) = default;
};

// The outcome of reading a recipe file: the recipe, or why not ("file, line n: [Section] Key:
// reason"). Notes name the unknown keys, which are kept.
struct RecipeReading {
    std::optional<Recipe> recipe;
    QString refusal;
    QStringList notes;
};

// Reads the file. A bad value, a missing or newer version, or a file that is not in the
// settings format is refused as a whole.
RecipeReading readRecipe(const QString& path);

// The file's text: every key in a fixed order, the unknown keys at the end of their sections,
// so that a recipe read and written again is byte for byte the same.
QByteArray recipeText(const Recipe& recipe);

// Writes the text through FileReplacement: the old file stays whole on a failure (QelError).
void saveRecipe(const Recipe& recipe, const QString& path);

// The names of the file: "AND", "OR", "EOR", "None".
QString operationName(Recipe::Operation operation);
