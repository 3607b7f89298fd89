/*
 * Finds the view on display by asking the option buttons in table order, so no second record of
 * the selection can fall out of step with them. The other display queries build on that answer.
 */
#include "ViewSlots.h"

#include <QPushButton>

#include <utility>

namespace {

ViewSlots::View viewOf(const ViewSlots::Slots& given)
{
    ViewSlots::View view;
    // Only the base part is assigned, so the view keeps the fresh prepared and narrowed objects it
    // was constructed with.
    static_cast<ViewSlots::Slots&>(view) = given;
    return view;
}

}  // namespace

ViewSlots::ViewSlots(const Slots& master, const Slots& processing, const Slots& result)
    : m_views{viewOf(master), viewOf(processing), viewOf(result)}
{}

ViewSlots::View* ViewSlots::onDisplay()
{
    return const_cast<View*>(std::as_const(*this).onDisplay());
}

const ViewSlots::View* ViewSlots::onDisplay() const
{
    for (const View& view : m_views)
        if (view.option->isChecked())
            return &view;
    return nullptr;
}

ViewSlots::View* ViewSlots::greyOnDisplay()
{
    return const_cast<View*>(std::as_const(*this).greyOnDisplay());
}

const ViewSlots::View* ViewSlots::greyOnDisplay() const
{
    const View* view = onDisplay();
    return view && view->grey ? view : nullptr;
}

bool ViewSlots::resultOnDisplay() const
{
    return onDisplay() == &m_views[Result];
}

int ViewSlots::binLevelOnDisplay() const
{
    const View* view = greyOnDisplay();
    return *(view ? view : &m_views[Master])->binLevel;
}

ViewSlots::View* ViewSlots::holding(const QelImage& binary)
{
    // The test of grey leaves out the result view, even when binary is its own image.
    for (View& view : m_views)
        if (view.grey && view.binary == &binary)
            return &view;
    return nullptr;
}
