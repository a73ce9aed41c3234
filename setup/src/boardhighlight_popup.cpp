// How a highlight creates, places and shows its group's popup window.
#include "boardhighlight.h"

#include "errorreport.h"
#include "popupform.h"
#include "radiopanel.h"

#include <QApplication>

namespace {

// The popup of a group, whichever member created it.
bool GroupPopupExists(const QString &caption, THighlightType type)
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *popup = qobject_cast<TPopupForm *>(window))
            if (popup->windowTitle() == caption && popup->Tag() == int(type))
                return true;
    return false;
}

} // namespace

QPoint TBoardHighlight::PopupPosition(QPoint panelDesignPos) const
{
    const QWidget *image = parentWidget();
    if (!image)
        return QPoint(0, 0);
    QPoint shift(0, 0);
    if (!radioPanel_) {
        // Without a panel the popup opens 38 pixels below the image.
        shift = QPoint(0, -(image->height() + 38));
    } else if (hostOrigin_) {
        // Where the panel lay beside the image at design time, moved by as
        // much as the image has moved since its first drawing.
        shift = *hostOrigin_ - panelDesignPos;
    }
    const QPoint inWindow = image->pos() - shift;
    // The window positions are inside the image's parent; the popup is a
    // top-level window and needs screen coordinates.
    const QWidget *holder = image->parentWidget();
    return holder ? holder->mapToGlobal(inWindow) : inWindow;
}

void TBoardHighlight::ShowPopup()
{
    if (popup_) {
        if (popup_->isHidden())
            pinned_ = false;
        popup_->show();
        popup_->raise();
        popup_->activateWindow();
        return;
    }
    if (GroupPopupExists(popupCaption_, highlightType_))
        return;  // another member owns it and shows it on its own pointer enter

    popup_ = new TPopupForm(this, popupCaption_, int(highlightType_));
    pinned_ = false;
    QPoint panelDesignPos(0, 0);
    if (radioPanel_)
        panelDesignPos = popup_->TakePanel(radioPanel_);
    else
        popup_->SizeWithoutPanel();
    popup_->WidenToContent();
    popup_->FixMinimumSize();
    popup_->move(PopupPosition(panelDesignPos));
    ConnectPopup();
    popup_->AddParts();
    popup_->KeepOnScreen();
    popup_->show();
    popup_->TakeFocus();
}

void TBoardHighlight::ConnectPopup()
{
    connect(popup_, &TPopupForm::closed, this, Guarded([this] { PopupClosed(); }));
    connect(popup_, &TPopupForm::activeChanged, this,
            [this](bool active) { RunGuarded([this, active] { SetActive(active, true); }); });
    connect(popup_, &TPopupForm::previousClicked, this, Guarded([this] { PreviousClick(); }));
    connect(popup_, &TPopupForm::nextClicked, this, Guarded([this] { NextClick(); }));
    connect(popup_, &TPopupForm::doneClicked, this, Guarded([this] { DoneClick(); }));
}
