#include "RecipeTool.h"

#include "widgets/QelDisplayEx.h"
#include "InspectionTool.h"
#include "Message.h"
#include "ViewTools.h"
#include "frmHistogram.h"
#include "frmMain.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

static_assert(Recipe::Looks::DefaultBand == frmHistogram::DefaultBand
                  && Recipe::Looks::MaxBand == frmHistogram::MaxBand,
              "a recipe's band is the histogram's");

RecipeTool::RecipeTool(frmMain& window, QelDisplayEx& display, ViewTools& tools, InspectionTool& inspection)
    : m_window(window), m_tools(tools), m_inspection(inspection)
{
    actOpenRecipe = new QAction(QStringLiteral("Open Recipe..."), &window);
    actOpenRecipe->setObjectName(QStringLiteral("actOpenRecipe"));
    display.addContextAction(actOpenRecipe);
    connect(actOpenRecipe, &QAction::triggered, this, &RecipeTool::actOpenRecipe_Triggered);
}

QStringList RecipeTool::apply(const Recipe& recipe)
{
    QStringList notes;
    auto* box = m_window.findChild<QLineEdit*>(QStringLiteral("txtBinLevel"));
    // Each view's binarization is checked against its threshold: the box first.
    for (const auto& [view, settings] :
         {std::pair{frmMain::View::Processing, &recipe.processing}, std::pair{frmMain::View::Master, &recipe.master}}) {
        m_window.selectView(view);
        if (box)
            box->setText(settings->threshold);
        if (QString refusal = m_window.setBinarization(view, settings->binarization); !refusal.isEmpty())
            notes << refusal;
    }
    std::optional<QRect> area;
    if (recipe.area)
        area = QRect(QPoint(recipe.area->left, recipe.area->top), QPoint(recipe.area->right, recipe.area->bottom));
    if (QString note = m_window.setProcessArea(area); !note.isEmpty())
        notes << note;
    m_tools.setLooks(recipe.looks.greyBeneath, recipe.looks.fragileBand, recipe.looks.bandWidth);
    m_inspection.setSettings(recipe.inspection, recipe.inspect);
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

void RecipeTool::actOpenRecipe_Triggered()
{
    const QString path = QFileDialog::getOpenFileName(&m_window, QStringLiteral("Open Recipe"), QString(),
                                                      QStringLiteral("Recipes (*.ini);;All files (*)"));
    if (path.isEmpty())
        return;
    const RecipeReading read = readRecipe(path);
    if (!read.recipe) {
        showMessage(&m_window, read.refusal, QMessageBox::Warning, QStringLiteral("Open Recipe"));
        return;
    }
    const QStringList notes = read.notes + apply(*read.recipe);
    if (!notes.isEmpty())
        showMessage(&m_window, notes.join(QLatin1Char('\n')), QMessageBox::Information, QStringLiteral("Open Recipe"));
}
