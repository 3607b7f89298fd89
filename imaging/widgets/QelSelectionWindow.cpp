/*
 * Couples an image view with four number fields so that both show the same two corners. The view
 * holds the selection: a changed field sends all four values to the view, a drag sends the view's
 * corners back to the fields, and first and second read the result from the view. Field signals
 * are blocked on the way back so that the two directions do not feed each other. The constructor
 * creates the fields, connects them and then fills them from the view.
 */
#include "widgets/QelSelectionWindow.h"

#include "widgets/QelSelectionView.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

QelSelectionWindow::QelSelectionWindow(const QImage& picture, QPoint first, QPoint second, bool square, QWidget* parent)
    : QDialog(parent), m_view(new QelSelectionView(this))
{
    setWindowTitle(tr("Select an area"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);

    m_view->setObjectName(QStringLiteral("view"));
    m_view->setAccessibleName(tr("Image to select on"));
    m_view->setAccessibleDescription(
        tr("Drag with the left button to mark an area, drag its edges or corners to adjust it. "
           "Wheel zooms, right or middle button pans, F or a double click fits the image."));
    // The picture goes in before the selection because setSelection clamps to it; with no picture
    // yet, the starting corners would be lost.
    m_view->setPicture(picture);
    m_view->setSquare(square);
    m_view->setSelection(first, second);
    layout->addWidget(m_view, 1);

    const bool hasPicture = !picture.isNull();
    if (!hasPicture) {
        auto* message = new QLabel(tr("There is no image to select on."), this);
        message->setObjectName(QStringLiteral("message"));
        message->setAccessibleName(message->text());
        message->setAlignment(Qt::AlignCenter);
        layout->addWidget(message);
        m_view->hide();
    }

    auto* row = new QHBoxLayout;
    const std::array<QString, 4> names{QStringLiteral("X1"), QStringLiteral("Y1"), QStringLiteral("X2"),
                                       QStringLiteral("Y2")};
    const std::array<QString, 4> descriptions{tr("Column of the first corner"), tr("Row of the first corner"),
                                              tr("Column of the second corner"), tr("Row of the second corner")};
    for (size_t i = 0; i < names.size(); ++i) {
        auto* field = new QSpinBox(this);
        const bool column = i % 2 == 0;
        // The upper limit is the last index: a picture 640 wide and 480 high gives 0 to 639 for X
        // and 0 to 479 for Y.
        field->setRange(0, hasPicture ? (column ? picture.width() : picture.height()) - 1 : 0);
        field->setObjectName(names[i]);
        field->setAccessibleName(names[i]);
        field->setAccessibleDescription(descriptions[i]);
        auto* label = new QLabel(names[i], this);
        label->setObjectName(names[i] + QStringLiteral("Label"));
        label->setAccessibleName(names[i]);
        label->setBuddy(field);
        // Without a picture the fields are hidden but still created, since selectionChanged writes
        // to all four.
        field->setVisible(hasPicture);
        label->setVisible(hasPicture);
        row->addWidget(label);
        row->addWidget(field);
        m_fields[i] = field;
    }
    row->addStretch(1);

    auto* buttons = new QDialogButtonBox(
        hasPicture ? QDialogButtonBox::Ok | QDialogButtonBox::Cancel : QDialogButtonBox::Cancel, this);
    if (QPushButton* ok = buttons->button(QDialogButtonBox::Ok)) {
        ok->setObjectName(QStringLiteral("ok"));
        ok->setAccessibleName(tr("OK"));
        ok->setDefault(true);
    }
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancel"));
    cancel->setAccessibleName(tr("Cancel"));
    row->addWidget(buttons);
    layout->addLayout(row);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QSpinBox* field : m_fields)
        connect(field, &QSpinBox::valueChanged, this, &QelSelectionWindow::fieldsChanged);
    connect(m_view, &QelSelectionView::selectionChanged, this, &QelSelectionWindow::selectionChanged);
    // setSelection emits nothing, so the first fill of the fields has to be called for here.
    selectionChanged();

    if (hasPicture) {
        const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        // Three quarters of the free screen, capped below: 1920 by 1040 gives 1440 by 780, which
        // the cap turns into 1200 by 780.
        const QSize room = screen ? screen->availableSize() * 3 / 4 : QSize(800, 600);
        resize(room.boundedTo(QSize(1200, 900)));
        m_view->setFocus();
    }
}

QPoint QelSelectionWindow::first() const
{
    return m_view->first();
}

QPoint QelSelectionWindow::second() const
{
    return m_view->second();
}

void QelSelectionWindow::fieldsChanged()
{
    m_view->setSelection(QPoint(m_fields[0]->value(), m_fields[1]->value()),
                         QPoint(m_fields[2]->value(), m_fields[3]->value()));
}

void QelSelectionWindow::selectionChanged()
{
    const std::array<int, 4> values{first().x(), first().y(), second().x(), second().y()};
    for (size_t i = 0; i < values.size(); ++i) {
        // Unblocked, the new X1 would trigger fieldsChanged while the other fields still hold old
        // values, and the view would take a mixture of both.
        const QSignalBlocker block(m_fields[i]);
        m_fields[i]->setValue(values[i]);
    }
}
