/*
 * Builds the support window: a read-only text box above a centred Close button. Both the button
 * and Escape hide the window, so the same form can open again. On its first show the window is
 * placed beside the main window, clear of its caption and menu bar, and later shows keep the
 * position the user gave it.
 */
#include "techform.h"

#include "anchors.h"
#include "formsizing.h"
#include "toolwindow.h"
#include "windowplacement.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace {
// The Close button's width, used both to size it and to centre it.
constexpr int kCloseWidth = 73;
}

TTechForm::TTechForm(QWidget *mainWindow, const QString &text)
    : QWidget(mainWindow, kToolWindowFlags)
{
    setObjectName(QStringLiteral("TechForm"));
    setWindowTitle(tr("Technical Support"));

    techMemo_ = new QPlainTextEdit(this);
    techMemo_->setObjectName(QStringLiteral("TechMemo"));
    // Design positions; the window is then sized around these parts.
    techMemo_->setGeometry(8, 8, 305, 89);
    techMemo_->setReadOnly(true);
    techMemo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    techMemo_->setPlainText(text);

    closeButton_ = new QPushButton(tr("Close"), this);
    closeButton_->setObjectName(QStringLiteral("CloseButton"));
    closeButton_->setGeometry(165, 105, kCloseWidth, 25);
    // Hiding rather than closing keeps the form and its position for the next time it opens.
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::hide);
    // Focus given to the window goes to the Close button.
    setFocusProxy(closeButton_);

    resize(SizeAroundParts(this));
    SetAnchors(techMemo_, kAnchorsAll);
    // Centres the button in the final width: a window 321 wide puts it at x = (321 - 73) / 2 =
    // 124.
    closeButton_->move((width() - kCloseWidth) / 2, closeButton_->y());
    SetAnchors(closeButton_, TAnchors(TAnchor::Bottom));
}

QString TTechForm::SupportText(const QString &companyName, const QString &callHow)
{
    // Two paragraphs joined by a blank line. The company name appears twice and callHow is
    // inserted as given.
    return QStringLiteral("There are several ways to get technical support. First and fastest is to skim the "
                          "relevant sections of the manual. However, some questions require personal "
                          "assistance, and ") +
           companyName + QStringLiteral(" stands ready to provide that help. You can call us ") + callHow +
           QStringLiteral(" for any of your product questions.") + QStringLiteral("\n\n") +
           QStringLiteral("In order to provide the best and fastest support possible, we ask that you be at "
                          "your computer when you call, and have the ") +
           companyName + QStringLiteral(" product manual and Software Master CD at hand.");
}

void TTechForm::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape takes the same path as clicking Close; other keys go to the base class.
        closeButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TTechForm::showEvent(QShowEvent *event)
{
    // The first time it opens it stands beside the main window, clear of its
    // menu bar; afterwards it keeps the place the user gave it.
    if (!placed_ && parentWidget()) {
        const QWidget *owner = parentWidget()->window();
        const QScreen *screen = owner->screen();
        // Without a screen the window opens wherever the window system puts it, and placed_ still
        // becomes true, so placement is not tried again.
        if (screen)
            move(PlaceBesideOwner(owner->frameGeometry(), CaptionAndMenuArea(owner), ExpectedOuterSize(this),
                                  screen->availableGeometry()));
        placed_ = true;
    }
    QWidget::showEvent(event);
}
