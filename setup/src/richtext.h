// Renders the rich-text-format subset of the help text into a QTextDocument:
// groups, \b, \cfN with a \colortbl, \fsN, \fN with a \fonttbl, \par,
// \emdash and \'hh; other control words are skipped.
#pragma once

#include <QColor>
#include <QHash>
#include <QString>

class QTextDocument;

void RenderRichText(const QString &rtf, QTextDocument *document);

// Draws the document's text in other colours: each text colour found in the
// map becomes the colour it maps to.
void RecolourText(QTextDocument *document, const QHash<QRgb, QColor> &colours);
