#pragma once

#include "Recipe.h"

#include <QObject>
#include <QStringList>

class QAction;
class QelDisplayEx;
class frmMain;
class InspectionTool;
class ViewTools;

// Recipes in the window: "Save Recipe..." and "Open Recipe..." in the display's menu, and a recipe
// given at start-up.
// A recipe is applied through the window's controls, as a user's input would be: the threshold
// box's text in each view, then the view's binarization, the area as the area window sets it,
// the operation's button, the looks and the inspection settings.
class RecipeTool : public QObject {
public:
    RecipeTool(frmMain& window, QelDisplayEx& display, ViewTools& tools, InspectionTool& inspection);

    // Returns what the user is to be told: areas clamped to the picture, refused binarizations.
    QStringList apply(const Recipe& recipe);
    // The settings of the window now; the operation is the one last run.
    Recipe current() const;

private:
    void actOpenRecipe_Triggered();
    void actSaveRecipe_Triggered();

    frmMain& m_window;
    ViewTools& m_tools;
    InspectionTool& m_inspection;
    QAction* actOpenRecipe = nullptr;
    QAction* actSaveRecipe = nullptr;
    Recipe::Operation m_operation = Recipe::Operation::None;
};
