#include "helpform.h"

#include "anchors.h"
#include "boardimage.h"
#include "errorreport.h"
#include "formsizing.h"
#include "richtext.h"
#include "toolwindow.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace {
constexpr int kStartWidth = 173;
// The text box is made wide enough for lines of a comfortable length, and as
// tall as its text, within this share of the screen.
constexpr int kReadableWidth = 520;
constexpr int kWidestLines = 760;
constexpr double kScreenShare = 0.85;
}

THelpForm::THelpForm(QWidget *mainWindow, QWidget *tourHost, const QString &richText)
    : QWidget(mainWindow, kToolWindowFlags), tourHost_(tourHost), richText_(richText)
{
    setObjectName(QStringLiteral("HelpForm"));
    setWindowTitle(tr("Instructions for Settings utility"));
    resize(305, 200);

    helpLabel_ = new QLabel(tr("How to use this program"), this);
    helpLabel_->setObjectName(QStringLiteral("HelpLabel"));
    helpLabel_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont labelFont(QStringLiteral("Verdana"), 12, QFont::Bold);
    helpLabel_->setFont(labelFont);

    helpRich_ = new QTextEdit(this);
    helpRich_->setObjectName(QStringLiteral("HelpRich"));
    helpRich_->setGeometry(0, 24, 305, 73);
    helpRich_->setReadOnly(true);
    helpRich_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetContrast(TContrast::Normal);

    startButton_ = new QPushButton(tr("Start"), this);
    startButton_->setObjectName(QStringLiteral("StartButton"));
    startButton_->setGeometry(0, 105, kStartWidth, 25);
    startButton_->setDefault(true);
    connect(startButton_, &QPushButton::clicked, this, Guarded([this] { StartButtonClick(); }));
    setFocusProxy(startButton_);

    SizeAroundParts();
}

void THelpForm::SetContrast(TContrast contrast)
{
    const THelpColours colours = HelpColours(contrast);
    QPalette richPalette = helpRich_->palette();
    richPalette.setColor(QPalette::Base, colours.background);
    helpRich_->setPalette(richPalette);
    RenderRichText(richText_, helpRich_->document());
    RecolourText(helpRich_->document(), colours.text);
    helpRich_->moveCursor(QTextCursor::Start);  // open at the heading
}

void THelpForm::SizeAroundParts()
{
    resize(305, height());
    helpLabel_->setGeometry(0, 0, width(), std::min(helpLabel_->sizeHint().height(), 24));
    const QSize around = ::SizeAroundParts(this);
    resize(305, around.height() + 8);
    SetAnchors(helpLabel_, TAnchors(TAnchor::Left) | TAnchor::Top | TAnchor::Right);
    SetAnchors(helpRich_, kAnchorsAll);
    startButton_->move((width() - kStartWidth) / 2, startButton_->y());
    SetAnchors(startButton_, TAnchors(TAnchor::Bottom));
}

void THelpForm::ScaleToScreen(QSize screen)
{
    resize(Scaled(size(), ScreenScale(screen)));
    TAnchorKeeper::For(this)->Apply();
    FitToText(screen);
}

int THelpForm::TextHeightAt(int boxWidth) const
{
    // The text's height when it wraps in a box of that width: the box's
    // frame and its scroll bar take their share of the width.
    const int frame = helpRich_->frameWidth();
    const int viewport = boxWidth - 2 * frame - helpRich_->verticalScrollBar()->sizeHint().width();
    QTextDocument *document = helpRich_->document();
    document->setTextWidth(std::max(viewport, 1));
    return int(std::ceil(document->size().height())) + 2 * frame;
}

void THelpForm::FitToText(QSize screen)
{
    // Wider, for lines of a readable length, and tall enough for the whole
    // text; on a screen too low for it the lines grow longer first, and
    // beyond the screen the box scrolls.
    const int widest = std::max(this->width(), std::min(kWidestLines, screen.width() - 40));
    const int around = height() - helpRich_->height();  // the label, Start and the margins
    const int most = int(screen.height() * kScreenShare) - around;
    int width = std::min(std::max(this->width(), kReadableWidth), widest);
    while (TextHeightAt(width) > most && width < widest)
        width = std::min(width + 40, widest);
    const int box = std::max(helpRich_->height(), std::min(TextHeightAt(width), most));
    resize(width, around + box);
    TAnchorKeeper::For(this)->Apply();
}

void THelpForm::StartButtonClick()
{
    hide();
    if (!tourHost_)
        return;
    for (QObject *child : tourHost_->children())
        if (auto *image = qobject_cast<TBoardImage *>(child)) {
            image->StartTour();
            return;
        }
}

void THelpForm::keyPressEvent(QKeyEvent *event)
{
    // Start is both the default (Enter) and the cancel (Escape) button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        startButton_->click();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void THelpForm::showEvent(QShowEvent *event)
{
    // Centred on the main window the first time it opens; afterwards it
    // keeps the place the user gave it.
    if (!placed_ && parentWidget()) {
        const QRect owner = parentWidget()->window()->frameGeometry();
        move(owner.center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
        placed_ = true;
    }
    QWidget::showEvent(event);
}
