#pragma once

#include <QStringList>

// "binary-logic-workbench batch ...": a recipe applied to a master and every processing image
// given, with no window and no display. arguments: the program's name, "batch", then the
// batch's options. Returns the exit status: 0 when every image passed, 1 when any failed or
// could not be read, 2 for a refused command line, recipe, master or output (said on standard
// error before any image is read) or a CSV file that could not be written.
int runBatchCommand(const QStringList& arguments);

// Whether the arguments ask for the batch command.
bool asksForBatch(const QStringList& arguments);
