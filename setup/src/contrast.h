// The high-contrast setting. By default the program shows the colours of its
// window description, with the help text's light colours darkened to read at
// 4.5:1 or better on its grey box; with high contrast the widgets take a
// black-on-white palette and the help text is drawn light on black, each
// colour at least 7:1 against its background. The setting follows the desktop's
// accessibility preference unless the command line names one.
#pragma once

#include <QColor>
#include <QHash>
#include <QPalette>
#include <QString>

#include <functional>
#include <optional>

enum class TContrast { Normal, High };

// Where the preference comes from, the first that decides wins.
struct TContrastSources {
    // The command line's --contrast: "high", "normal", or "auto"/empty to
    // follow the desktop.
    QString option;
    // The GTK_THEME environment variable: a high-contrast theme named there
    // (HighContrast, HighContrastInverse) asks for high contrast.
    QString gtkTheme;
    // The desktop's own accessibility switch; nothing when it has none.
    std::function<std::optional<bool>()> desktopHighContrast;
};

bool IsContrastOption(const QString &option);
TContrast ChooseContrast(const TContrastSources &sources);

// GNOME's accessibility switch (org.gnome.desktop.a11y.interface
// high-contrast, read with the gsettings tool); nothing where the tool or
// the key is missing.
std::optional<bool> GnomeHighContrast();

// The application palette for high contrast.
QPalette HighContrastPalette();

// The help text box: its background and the colours its text is drawn in,
// by the colour the help text names.
struct THelpColours {
    QColor background;
    QHash<QRgb, QColor> text;  // colours not listed stay as they are
};
THelpColours HelpColours(TContrast contrast);

// The contrast ratio of two colours (1 to 21) as the Web Content
// Accessibility Guidelines define it from their relative luminance.
double ContrastRatio(const QColor &a, const QColor &b);
