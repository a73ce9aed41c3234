// An elliptical region over one feature of the board photograph. It glows in
// the colour of its kind, opens a popup explaining the feature and lists
// itself in the main window's menu of its kind. Highlights with the same
// title and kind on one board image form a group that acts as one: the image
// that owns them connects to their signals and passes each step on to the
// other members; a highlight never calls its image.
#pragma once

#include "highlighttype.h"
#include "popupform.h"
#include "radiopanel.h"

#include <QImage>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAction;
class QMenu;

class TBoardHighlight : public QWidget {
    Q_OBJECT
public:
    explicit TBoardHighlight(QWidget *parent = nullptr);

    THighlightType HighlightType() const { return highlightType_; }
    void SetHighlightType(THighlightType type);
    const QString &Title() const { return title_; }
    void SetTitle(const QString &title);
    const QString &PopupCaption() const { return popupCaption_; }
    const QString &MenuBaseName() const { return menuBaseName_; }
    TRadioPanel *RadioPanel() const { return radioPanel_; }
    // Refused (false, the old link stays) when another highlight of the same
    // parent with another title or kind already uses the panel.
    bool SetRadioPanel(TRadioPanel *panel);
    bool CreatePopup() const { return createPopup_; }
    void SetCreatePopup(bool on) { createPopup_ = on; }

    QColor RingColor() const { return ringColor_; }
    float DimAlpha() const { return dimAlpha_; }
    float GlowAlpha() const { return glowAlpha_; }
    float MediumAlpha() const { return mediumAlpha_; }
    const QImage &DimBitmap() const { return dimBitmap_; }
    const QImage &GlowBitmap() const { return glowBitmap_; }
    const QImage &MediumBitmap() const { return mediumBitmap_; }
    const QImage &CurrentBitmap() const;

    bool Lit() const { return lit_; }
    bool Pinned() const { return pinned_; }
    bool Active() const { return active_; }
    bool Initialized() const { return initialized_; }
    TPopupForm *Popup() const { return popup_; }
    QMenuBar *OwnerMenu() const { return ownerMenu_; }

    // The first-drawing work: the rings are drawn over the background (what
    // lies beneath the highlight), the menu entry goes into the menu if there
    // is one, and the host's position at its first drawing places popups
    // with a panel (none: they open where the host is).
    void Initialize(const QImage &background, QMenuBar *menu, std::optional<QPoint> hostOrigin);

    void PointerEnter(bool propagated);
    void PointerLeave(bool propagated);
    void Click();
    void RenderRings(const QImage &background);
    void AddMenuEntry();
    void CheckMenuEntry(bool on);
    void MenuEntryClick(QObject *sender);
    void ShowPopup();
    void PinGroup();
    void PinAndFocus();
    void SetActive(bool active, bool propagate);
    void PopupClosed();
    void Unlight();
    // The group's popup has closed: if the pointer is over this highlight,
    // its presence there does not open the popup again; the pointer has to
    // leave and come back.
    void HoldWhilePointerInside();
    bool Held() const { return held_; }
    void ClosePopup();
    void PreviousClick();
    void NextClick();
    void DoneClick();

    // Derivation of the menu entry's internal name from a title.
    static QString MenuBaseNameOf(const QString &title);

signals:
    void clicked();
    // The first drawing is about to render the rings: the owner may call
    // Initialize now; otherwise the highlight draws over a plain background
    // and has no menu entry.
    void firstDrawing();
    // Steps that the rest of the group follows (sent by the highlight where
    // the step began, not by the members it is passed on to).
    void pointerEntered();
    void pointerLeft();
    void pinned();                 // the others pin and focus their popups
    void activeChanged(bool active);
    void popupClosed();            // the others go dark
    void closeRequested();         // the members that have a popup close it

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QImage PlainBackground() const;
    void ConnectPopup();
    QMenu *KindMenu() const;
    QAction *OwnEntry() const;
    void AppendEntry(QMenu *menu);
    void OpenNeighbour(int step);
    QPoint PopupPosition(QPoint panelDesignPos) const;

    QImage dimBitmap_, glowBitmap_, mediumBitmap_;
    float dimAlpha_ = 0, glowAlpha_ = 0, mediumAlpha_ = 0;
    QColor ringColor_;
    THighlightType highlightType_ = THighlightType::htOptions;
    bool lit_ = false;
    QPointer<TPopupForm> popup_;
    QString title_, popupCaption_, menuBaseName_;
    QPointer<QMenuBar> ownerMenu_;
    std::optional<QPoint> hostOrigin_;
    bool initialized_ = false;
    bool createPopup_ = true;
    bool pinned_ = false;
    QPointer<TRadioPanel> radioPanel_;
    bool active_ = false;
    bool pressed_ = false;
    bool held_ = false;
};
