/*
 * Builds the main window from its description tables. Build runs the steps in a fixed order
 * because later steps find earlier results either by pointer (the client area, the board image) or
 * by object name through findChild (menus, panels, controls). Each step creates widgets from
 * description rows, names and sizes them, and connects their clicks to the form's handler members.
 * Being the form's friend, the builder fills in the form's cached pointers itself. Links between
 * components are set last, once every named target exists.
 */
#include "mainform_builder.h"

#include "boardhighlight.h"
#include "boardimage.h"
#include "errorreport.h"
#include "jpegpicture.h"
#include "mainform.h"
#include "mainform_description.h"
#include "radiogroup.h"
#include "radiopanel.h"
#include "setupsupporter.h"
#include "threejumper.h"

#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QRadioButton>
#include <QScrollArea>

namespace {

// Connects a control's click to the named handler of the form; errors the
// handler raises go to the standard error report.
template <class Sender, class Signal>
void ConnectHandler(Sender *sender, Signal signal, TMainForm *form, TMainFormHandler handler)
{
    // A row without a handler leaves the control unconnected; otherwise the row's TMainForm member
    // is called on form each time the signal fires.
    if (handler)
        QObject::connect(sender, signal, form, Guarded([form, handler] { (form->*handler)(); }));
}

QImage LoadPhotograph(const QString &resource)
{
    QFile file(resource);
    // An unreadable resource gives a null image with no warning. A decode failure warns with the
    // decoder's message and also returns the null image, so the board image gets an empty picture
    // either way.
    if (!file.open(QIODevice::ReadOnly))
        return QImage();
    QString error;
    QImage picture = DecodeJpeg(file.readAll(), &error);
    if (picture.isNull())
        qWarning("Board photograph %s: %s", qPrintable(resource), qPrintable(error));
    return picture;
}

} // namespace

void TMainFormBuilder::Build()
{
    // Each step needs the ones before it: highlights are added to the board image, panel controls
    // find their parent panels by name, and references are resolved only after all components
    // exist.
    BuildWindow();
    BuildMenu();
    BuildBoardImage();
    BuildHighlights();
    BuildPanels();
    BuildPanelControls();
    BuildSupporter();
    ResolveReferences();
}

void TMainFormBuilder::BuildWindow()
{
    const TFormDescription &description = MainFormDescription();
    form_->setObjectName(description.name);
    form_->setWindowTitle(description.caption);
    QFont font;
    // Where the window's own font is missing, a condensed face keeps the
    // captions inside the sizes the description gives them.
    font.setFamilies({description.fontFamily, QStringLiteral("DejaVu Sans Condensed")});
    font.setPixelSize(description.fontPixelHeight);
    form_->setFont(font);
    // The window has no native handle yet, so FrameMargins gives zero margins here and the inside
    // takes the whole outer rectangle; FitRestoredBounds shrinks it once the window system reports
    // the real frame.
    form_->SetRestoredBounds(description.restoredBounds);

    // The inside scrolls when the window is too small for the board.
    auto *scroller = new QScrollArea(form_);
    scroller->setObjectName(QStringLiteral("ClientScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The client area follows the viewport's size but never drops below its minimum size, which
    // PlaceBoard sets to the board's extent. Scroll bars therefore appear only when the board does
    // not fit.
    scroller->setWidgetResizable(true);
    auto *client = new QWidget;
    client->setObjectName(QStringLiteral("ClientArea"));
    client->setAutoFillBackground(true);
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, description.color);
    client->setPalette(palette);
    scroller->setWidget(client);
    form_->setCentralWidget(scroller);
    form_->clientScroller_ = scroller;
    form_->clientArea_ = client;
}

void TMainFormBuilder::BuildMenu()
{
    QMenuBar *bar = form_->menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    for (const TMenuRow &row : MainMenuDescription()) {
        // A row with no parent is a top-level menu. Every other row is an entry added to the menu
        // whose object name it gives, so a menu's row must come before the rows of its entries.
        if (row.parent.isEmpty()) {
            QMenu *menu = bar->addMenu(row.caption);
            menu->setObjectName(row.name);
            continue;
        }
        auto *parent = form_->findChild<QMenu *>(row.parent);
        QAction *entry = parent->addAction(row.caption);
        entry->setObjectName(row.name);
        ConnectHandler(entry, &QAction::triggered, form_, row.onClick);
    }
}

void TMainFormBuilder::BuildBoardImage()
{
    const TBoardImageRow &row = BoardImageDescription();
    auto *image = new TBoardImage(form_->ClientArea());
    image->setObjectName(row.name);
    image->setGeometry(row.bounds);
    image->SetAutoSize(row.autoSize);
    image->SetStretch(row.stretch);
    image->SetCenterOnForm(row.centerOnForm);
    image->SetPicture(LoadPhotograph(row.picture));
    form_->boardImage1_ = image;
}

void TMainFormBuilder::BuildHighlights()
{
    for (const THighlightRow &row : HighlightDescription()) {
        TBoardHighlight *highlight = form_->boardImage1_->AddHighlight();
        highlight->setObjectName(row.name);
        highlight->setGeometry(row.bounds);
        highlight->SetHighlightType(row.highlightType);
        highlight->SetTitle(row.title);
    }
}

void TMainFormBuilder::BuildPanels()
{
    for (const TPanelRow &row : PanelDescription()) {
        auto *panel = new TRadioPanel(form_->ClientArea());
        panel->setObjectName(row.name);
        panel->setGeometry(row.bounds);
        panel->SetMemoHeight(row.memoHeight);
        panel->SetLines(row.lines);
    }
}

QWidget *TMainFormBuilder::Parent(const TControlRow &row) const
{
    return form_->findChild<QWidget *>(row.parent);
}

void TMainFormBuilder::AddControl(const TControlRow &row)
{
    QWidget *parent = Parent(row);
    QWidget *control = nullptr;
    switch (row.kind) {
    case TControlKind::Picture: {
        auto *picture = new QLabel(parent);
        const QPixmap pixmap(row.text);
        picture->setPixmap(pixmap);
        control = picture;
        break;
    }
    case TControlKind::Jumper: {
        auto *jumper = new TThreeJumper(parent);
        jumper->SetAllowOpen(row.allowOpen);
        jumper->SetJumperState(row.jumperState);
        ConnectHandler(jumper, &TThreeJumper::clicked, form_, row.onClick);
        control = jumper;
        break;
    }
    case TControlKind::Label: {
        auto *label = new QLabel(row.text, parent);
        // An alignment of zero in the row stands for the default, left and top.
        label->setAlignment(row.alignment ? row.alignment : Qt::AlignLeft | Qt::AlignTop);
        control = label;
        break;
    }
    case TControlKind::RadioButton: {
        auto *radio = new QRadioButton(row.text, parent);
        radio->setChecked(row.selected);
        // Only the radio button numbered first in the tab order can take focus by keyboard; the
        // others take it only when clicked.
        radio->setFocusPolicy(row.tabOrder == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        ConnectHandler(radio, &QRadioButton::clicked, form_, row.onClick);
        control = radio;
        break;
    }
    case TControlKind::RadioGroup: {
        auto *group = new TRadioGroup(parent);
        group->setTitle(row.text);
        group->setGeometry(row.bounds);
        group->SetItems(row.items);
        // An item index for which Button returns null leaves every item unselected.
        if (QRadioButton *initial = group->Button(row.itemIndex))
            initial->setChecked(true);
        ConnectHandler(group, &TRadioGroup::clicked, form_, row.onClick);
        control = group;
        break;
    }
    }
    // Name and geometry are set here for every kind, after the kind-specific setup above.
    control->setObjectName(row.name);
    control->setGeometry(row.bounds);
}

void TMainFormBuilder::BuildPanelControls()
{
    for (const TControlRow &row : PanelControlDescription())
        AddControl(row);
    // The form's direct pointers are looked up by name once all controls exist; the jumper and
    // radio handlers in TMainForm read them.
    form_->busPowerJumper_ = form_->findChild<TThreeJumper *>(QStringLiteral("BusPowerJumper"));
    form_->inPullJumper_ = form_->findChild<TThreeJumper *>(QStringLiteral("InPullJumper"));
    form_->outPullJumper_ = form_->findChild<TThreeJumper *>(QStringLiteral("OutPullJumper"));
    form_->busPowerRadio_ = form_->findChild<QRadioButton *>(QStringLiteral("BusPowerRadio"));
    form_->extPowerRadio_ = form_->findChild<QRadioButton *>(QStringLiteral("ExtPowerRadio"));
    form_->pullRadios_ = form_->findChild<TRadioGroup *>(QStringLiteral("PullRadios"));
    // Tab order as the description numbers it.
    QWidget::setTabOrder(form_->busPowerRadio_, form_->extPowerRadio_);
}

void TMainFormBuilder::BuildSupporter()
{
    const TSupporterRow &row = SupporterDescription();
    auto *supporter = new TSetupSupporter(form_, form_->ClientArea());
    supporter->setObjectName(row.name);
    supporter->CompanyName = row.companyName;
    supporter->CardNameA = row.cardNameA;
    supporter->CardNameB = row.cardNameB;
    supporter->CallHow = row.callHow;
    // The channel count is narrowed to eight bits, so a value above 255 wraps modulo 256.
    supporter->Channels = uint8_t(row.channels);
    supporter->ChangeButtons = row.changeButtons;
    supporter->bSeries = row.bSeries;
    form_->setSup_ = supporter;
}

// Links that name other components are set once everything exists.
void TMainFormBuilder::ResolveReferences()
{
    TBoardImage *image = form_->boardImage1_;
    image->SetMenu(form_->menuBar());
    // The first highlight is named in the board image's row, and each highlight's radio panel in
    // that highlight's own row. Both are found by object name among the form's descendants.
    image->SetFirst(form_->findChild<TBoardHighlight *>(BoardImageDescription().first));
    for (const THighlightRow &row : HighlightDescription()) {
        auto *highlight = form_->findChild<TBoardHighlight *>(row.name);
        highlight->SetRadioPanel(form_->findChild<TRadioPanel *>(row.radioPanel));
    }
}
