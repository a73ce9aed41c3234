#include "radiogroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>

TRadioGroup::TRadioGroup(QWidget *parent) : QGroupBox(parent), group_(new QButtonGroup(this))
{
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, [this] { emit clicked(); });
}

void TRadioGroup::SetItems(const QStringList &items)
{
    qDeleteAll(buttons_);
    buttons_.clear();
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], this);
        group_->addButton(button, i);
        buttons_.append(button);
    }
    LayOutButtons();
}

QStringList TRadioGroup::Items() const
{
    QStringList items;
    for (const QRadioButton *button : buttons_)
        items.append(button->text());
    return items;
}

int TRadioGroup::ItemIndex() const
{
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index)
{
    if (index == ItemIndex() || index < 0 || index >= buttons_.size())
        return;
    buttons_[index]->setChecked(true);
    emit clicked();
}

QRadioButton *TRadioGroup::Button(int index) const
{
    return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

// The style's contents rectangle of the box (inside the frame, below the
// caption), indented on the left and right by the style's layout margins as
// far as the widest item leaves room for them.
QRect TRadioGroup::ItemArea() const
{
    const QRect inside = contentsRect();
    int widest = 0;
    for (const QRadioButton *button : buttons_)
        widest = std::max(widest, button->sizeHint().width());
    const int room = std::max(0, inside.width() - widest);
    const int left = std::min(style()->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, this), room);
    const int right = std::min(style()->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, this), room - left);
    return inside.adjusted(left, 0, -right, 0);
}

// The items share the area's height evenly, one column, row after row
// without overlap (rows differ by one pixel at most).
void TRadioGroup::LayOutButtons()
{
    if (buttons_.isEmpty())
        return;
    const QRect area = ItemArea();
    const int count = int(buttons_.size());
    for (int i = 0; i < count; ++i) {
        const int top = area.top() + i * area.height() / count;
        const int bottom = area.top() + (i + 1) * area.height() / count;
        buttons_[i]->setGeometry(area.left(), top, area.width(), bottom - top);
    }
}

void TRadioGroup::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    LayOutButtons();
}

// The contents rectangle follows the caption's font and the style.
void TRadioGroup::changeEvent(QEvent *event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        LayOutButtons();
}
