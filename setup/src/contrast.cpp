#include "contrast.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

bool IsContrastOption(const QString &option)
{
    return option.isEmpty() || option == QLatin1String("auto") || option == QLatin1String("normal") ||
           option == QLatin1String("high");
}

TContrast ChooseContrast(const TContrastSources &sources)
{
    if (sources.option == QLatin1String("high"))
        return TContrast::High;
    if (sources.option == QLatin1String("normal"))
        return TContrast::Normal;
    if (sources.gtkTheme.contains(QLatin1String("HighContrast"), Qt::CaseInsensitive))
        return TContrast::High;
    if (sources.desktopHighContrast && sources.desktopHighContrast().value_or(false))
        return TContrast::High;
    return TContrast::Normal;
}

std::optional<bool> GnomeHighContrast()
{
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty())
        return std::nullopt;
    QProcess gsettings;
    gsettings.start(tool, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.a11y.interface"),
                           QStringLiteral("high-contrast")});
    // A desktop that answers at all answers at once; the program does not
    // wait long for one that does not.
    if (!gsettings.waitForFinished(1000) || gsettings.exitStatus() != QProcess::NormalExit ||
        gsettings.exitCode() != 0) {
        gsettings.kill();
        return std::nullopt;
    }
    const QByteArray answer = gsettings.readAllStandardOutput().trimmed();
    if (answer == "true")
        return true;
    if (answer == "false")
        return false;
    return std::nullopt;
}

QPalette HighContrastPalette()
{
    const QColor white(255, 255, 255), black(0, 0, 0), navy(0, 0, 128), grey(80, 80, 80);
    QPalette palette(black, white);  // button text, window
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const QColor text = group == QPalette::Disabled ? grey : black;
        palette.setColor(group, QPalette::Window, white);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, white);
        palette.setColor(group, QPalette::AlternateBase, white);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, white);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::PlaceholderText, grey);
        palette.setColor(group, QPalette::ToolTipBase, white);
        palette.setColor(group, QPalette::ToolTipText, black);
        palette.setColor(group, QPalette::BrightText, white);
        palette.setColor(group, QPalette::Highlight, navy);
        palette.setColor(group, QPalette::HighlightedText, white);
        palette.setColor(group, QPalette::Link, navy);
        palette.setColor(group, QPalette::LinkVisited, navy);
        // Frames, bevels and indicators drawn from these come out black.
        for (const QPalette::ColorRole edge : {QPalette::Light, QPalette::Midlight, QPalette::Mid, QPalette::Dark,
                                               QPalette::Shadow})
            palette.setColor(group, edge, edge == QPalette::Light ? white : black);
    }
    return palette;
}

THelpColours HelpColours(TContrast contrast)
{
    // On the grey box the light yellow and red of the circle names read at
    // about 1.3:1 and 2.5:1: both are darkened, keeping their hue, until
    // every colour reads at 4.5:1 or better.
    if (contrast == TContrast::Normal)
        return {QColor(221, 221, 221),
                {{qRgb(255, 255, 64), QColor(115, 85, 0)},
                 {qRgb(255, 64, 64), QColor(176, 16, 16)}}};
    // On black: the grey body text becomes white; yellow stays; the blue and
    // red of the circle names are lightened until they read at 7:1.
    return {QColor(0, 0, 0),
            {{qRgb(64, 64, 64), QColor(255, 255, 255)},
             {qRgb(0, 0, 0), QColor(255, 255, 255)},
             {qRgb(255, 255, 64), QColor(255, 255, 64)},
             {qRgb(64, 64, 255), QColor(128, 160, 255)},
             {qRgb(255, 64, 64), QColor(255, 128, 128)}}};
}

namespace {

double Linear(int channel)
{
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor &colour)
{
    return 0.2126 * Linear(colour.red()) + 0.7152 * Linear(colour.green()) + 0.0722 * Linear(colour.blue());
}

} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}
