/*
 * Connects recipes with the live window in both directions: one way sets the controls from a
 * recipe, the other collects the window's state into a new one. The two menu actions wrap these
 * with file dialogs and messages, and leave parsing and writing to the recipe functions. The logic
 * operation is the one setting the window is not asked for; it is remembered from button clicks,
 * including those made while a recipe is applied.
 */
#include "RecipeTool.h"

#include "image/QelError.h"
#include "widgets/QelDisplayEx.h"
#include "InspectionTool.h"
#include "Log.h"
#include "Message.h"
#include "ProcessArea.h"
#include "ViewTools.h"
#include "frmHistogram.h"
#include "frmMain.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

// readRecipe checks a band width against the recipe's own limit, and apply then passes it on to
// the window. If the limits differed, a file could be accepted with a width the histogram does not
// allow.
static_assert(Recipe::Looks::DefaultBand == frmHistogram::DefaultBand
                  && Recipe::Looks::MaxBand == frmHistogram::MaxBand,
              "a recipe's band is the histogram's");

// The window, tools and inspection are kept as references and must outlive this object. The
// operation stays None until one of the three buttons is clicked; a button that is not found is
// skipped.
RecipeTool::RecipeTool(frmMain& window, QelDisplayEx& display, ViewTools& tools, InspectionTool& inspection)
    : m_window(window), m_tools(tools), m_inspection(inspection)
{
    // The window is the parent and deletes the actions; this object only points at them.
    actSaveRecipe = new QAction(QStringLiteral("Save Recipe..."), &window);
    actSaveRecipe->setObjectName(QStringLiteral("actSaveRecipe"));
    display.addContextAction(actSaveRecipe);
    connect(actSaveRecipe, &QAction::triggered, this, &RecipeTool::actSaveRecipe_Triggered);
    actOpenRecipe = new QAction(QStringLiteral("Open Recipe..."), &window);
    actOpenRecipe->setObjectName(QStringLiteral("actOpenRecipe"));
    display.addContextAction(actOpenRecipe);
    connect(actOpenRecipe, &QAction::triggered, this, &RecipeTool::actOpenRecipe_Triggered);
    // The operation last run is the recipe's.
    for (const auto& [name, operation] :
         {std::pair{"cmdAnd", Recipe::Operation::And}, std::pair{"cmdOr", Recipe::Operation::Or},
          std::pair{"cmdEor", Recipe::Operation::Eor}})
        if (auto* button = window.findChild<QPushButton*>(QLatin1String(name)))
            connect(button, &QPushButton::clicked, this, [this, operation = operation] { m_operation = operation; });
}

// Carries on after a refusal and collects it as a note, so the rest of the recipe still takes
// effect.
QStringList RecipeTool::apply(const Recipe& recipe)
{
    QStringList notes;
    auto* box = m_window.findChild<QLineEdit*>(QStringLiteral("txtBinLevel"));
    // Each view's binarization is checked against its threshold: the box first.
    for (const auto& [view, settings] :
         {std::pair{frmMain::View::Processing, &recipe.processing}, std::pair{frmMain::View::Master, &recipe.master}}) {
        // One box serves both views and acts on the selected one, so the view is selected before
        // the text is set. Master comes second and stays selected.
        m_window.selectView(view);
        if (box)
            box->setText(settings->threshold);
        // A recipe holds no native window: the view keeps its own.
        ViewBinarization binarization = settings->binarization;
        binarization.native = m_window.binarization(view).native;
        if (QString refusal = m_window.setBinarization(view, binarization); !refusal.isEmpty())
            notes << refusal;
    }
    if (QString note = m_window.setProcessArea(areaPixels(recipe.area)); !note.isEmpty())
        notes << note;
    m_tools.setLooks(recipe.looks.greyBeneath, recipe.looks.fragileBand, recipe.looks.bandWidth);
    m_inspection.setSettings(recipe.inspection, recipe.inspect);
    // The operation comes last because clicking its button runs it at once, and by then the
    // thresholds, area and looks are in place. None clicks nothing, and neither does a disabled
    // button.
    const char* operation = nullptr;
    switch (recipe.operation) {
    case Recipe::Operation::And: operation = "cmdAnd"; break;
    case Recipe::Operation::Or: operation = "cmdOr"; break;
    case Recipe::Operation::Eor: operation = "cmdEor"; break;
    case Recipe::Operation::None: break;
    }
    if (operation)
        if (auto* button = m_window.findChild<QPushButton*>(QLatin1String(operation)); button && button->isEnabled())
            button->click();
    return notes;
}

Recipe RecipeTool::current() const
{
    Recipe recipe;
    // Thresholds are taken from the window's levels and turned into text, not copied from the box,
    // which shows one view at a time.
    recipe.master.threshold = QString::number(m_window.binLevelMaster());
    recipe.master.binarization = m_window.binarization(frmMain::View::Master);
    recipe.processing.threshold = QString::number(m_window.binLevelSrc());
    recipe.processing.binarization = m_window.binarization(frmMain::View::Processing);
    // QRect counts its right and bottom sides as inclusive, as Area does: left 10 with width 5
    // gives right 14. Without an area the recipe's stays empty.
    if (const std::optional<QRect> area = m_window.processAreaPixels())
        recipe.area = Recipe::Area{area->left(), area->top(), area->right(), area->bottom()};
    recipe.operation = m_operation;
    recipe.inspect = m_inspection.isOpen();
    recipe.inspection = m_inspection.settings();
    recipe.looks = {m_tools.greyBeneath(), m_tools.fragileBand(), m_tools.band()};
    return recipe;
}

void RecipeTool::actSaveRecipe_Triggered()
{
    // An existing file is replaced without a question, as Save Binary Image replaces one.
    QString path =
        QFileDialog::getSaveFileName(&m_window, QStringLiteral("Save Recipe"), QString(),
                                     QStringLiteral("Recipes (*.ini)"), nullptr, QFileDialog::DontConfirmOverwrite);
    if (path.isEmpty())
        return;
    // Looks at the file name alone, so a dot in a folder's name does not count. "plate" becomes
    // "plate.ini", while "plate.v2" stays as typed.
    if (!QFileInfo(path).fileName().contains(QLatin1Char('.')))
        path += QStringLiteral(".ini");
    try {
        // Collecting the settings happens inside the try as well, so a QelError from either step
        // is reported.
        saveRecipe(current(), path);
    } catch (const QelError& e) {
        const QString reason = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), e.Description());
        logLine(QStringLiteral("The recipe could not be saved. ") + reason);
        showMessage(&m_window, QStringLiteral("The recipe could not be saved."), QMessageBox::Warning,
                    QStringLiteral("Save Recipe"), reason);
    }
}

void RecipeTool::actOpenRecipe_Triggered()
{
    const QString path = QFileDialog::getOpenFileName(&m_window, QStringLiteral("Open Recipe"), QString(),
                                                      QStringLiteral("Recipes (*.ini);;All files (*)"));
    if (path.isEmpty())
        return;
    const RecipeReading read = readRecipe(path);
    // A refused file leaves the window untouched, because nothing is applied before the whole
    // recipe has been read.
    if (!read.recipe) {
        showMessage(&m_window, read.refusal, QMessageBox::Warning, QStringLiteral("Open Recipe"));
        return;
    }
    // Remarks about the file and about applying it go into one message, shown once the recipe is
    // in effect.
    const QStringList notes = read.notes + apply(*read.recipe);
    if (!notes.isEmpty())
        showMessage(&m_window, notes.join(QLatin1Char('\n')), QMessageBox::Information, QStringLiteral("Open Recipe"));
}
