/*
 * Parses the help text's rich-text subset one character at a time and writes it into a
 * QTextDocument through a cursor. A '{' saves the current character state on a stack and a '}'
 * restores it, so every setting made inside a group ends with that group. Control words go to
 * ApplyWord, which changes the state or inserts paragraphs and symbols. Plain characters go to
 * AddText, which, depending on the group's destination, collects font names, builds colour table
 * entries or inserts formatted text. RecolourText later swaps foreground colours in the finished
 * document.
 */
#include "richtext.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QStack>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// The per-group character state, copied onto the stack at '{' and restored from it at '}'.
struct TCharState {
    bool bold = false;
    // Index into the colour table; Format draws any index outside the table in black.
    int colour = 0;
    int halfPoints = 24;  // 12 points, the format's default size
    // Font number, looked up in the font table. Inside the font table it also tells which entry
    // the collected name belongs to.
    int font = 0;
    enum class TDestination { Text, FontTable, ColourTable, Skipped } destination = TDestination::Text;
};

class TRichTextReader {
public:
    TRichTextReader(const QString &rtf, QTextDocument *document) : rtf_(rtf), cursor_(document) {}
    void Read();

private:
    void ReadControl();
    void ApplyWord(const QString &word, bool hasNumber, int number);
    void AddText(const QString &text);
    QTextCharFormat Format() const;

    // A reference: the string must outlive the reader, as it does in RenderRichText, where the
    // reader is a temporary.
    const QString &rtf_;
    qsizetype at_ = 0;
    QTextCursor cursor_;
    QStack<TCharState> stack_;
    TCharState state_;
    QList<QColor> colours_;
    // Colour parts gathered from \red, \green and \blue until the next ';'. They are not saved per
    // group.
    int red_ = 0, green_ = 0, blue_ = 0;
    QMap<int, QString> fonts_;
    // The name text gathered in the current font table group; it is stored and cleared at that
    // group's '}'.
    QString fontName_;
};

void TRichTextReader::Read()
{
    while (at_ < rtf_.size()) {
        const QChar c = rtf_[at_];
        if (c == QLatin1Char('{')) {
            stack_.push(state_);
            ++at_;
        } else if (c == QLatin1Char('}')) {
            // At '}' state_ still holds the inner group's \fN, so "{\f0 Arial;}" gives fonts_[0] =
            // "Arial"; the ';' never reaches fontName_.
            if (state_.destination == TCharState::TDestination::FontTable && !fontName_.isEmpty())
                fonts_[state_.font] = fontName_.trimmed();
            fontName_.clear();
            // A surplus '}' keeps the current state instead of popping an empty stack.
            if (!stack_.isEmpty())
                state_ = stack_.pop();
            ++at_;
        } else if (c == QLatin1Char('\\')) {
            ReadControl();
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            ++at_;
        } else {
            AddText(QString(c));
            ++at_;
        }
    }
}

void TRichTextReader::ReadControl()
{
    ++at_;  // the backslash
    if (at_ >= rtf_.size())
        return;
    const QChar first = rtf_[at_];
    // A control symbol is the single non-letter after the backslash. Apart from the cases below it
    // is consumed and dropped.
    if (!first.isLetter()) {
        ++at_;
        // \'hh takes two hex digits, as in \'b0, which gives code 0xB0. The two characters are
        // consumed even when they are not valid hex, and then nothing is added.
        if (first == QLatin1Char('\'') && at_ + 2 <= rtf_.size()) {
            bool ok = false;
            const int code = rtf_.mid(at_, 2).toInt(&ok, 16);
            at_ += 2;
            if (ok)
                AddText(QString(QChar(code)));  // code page 1252 matches Latin-1 here
        } else if (first == QLatin1Char('~')) {
            AddText(QString(QChar(0xA0)));
        } else if (first == QLatin1Char('\\') || first == QLatin1Char('{') || first == QLatin1Char('}')) {
            AddText(QString(first));
        }
        return;
    }
    // A control word is the letters plus an optional signed number: "\fs20 " gives the word "fs"
    // and the number 20, and the space is consumed.
    const qsizetype wordStart = at_;
    while (at_ < rtf_.size() && rtf_[at_].isLetter())
        ++at_;
    const QString word = rtf_.mid(wordStart, at_ - wordStart);
    const qsizetype numberStart = at_;
    if (at_ < rtf_.size() && rtf_[at_] == QLatin1Char('-'))
        ++at_;
    while (at_ < rtf_.size() && rtf_[at_].isDigit())
        ++at_;
    bool hasNumber = false;
    // With no digits (or a lone '-') toInt fails, so hasNumber is false and number is 0.
    const int number = rtf_.mid(numberStart, at_ - numberStart).toInt(&hasNumber);
    if (at_ < rtf_.size() && rtf_[at_] == QLatin1Char(' '))
        ++at_;  // the delimiter belongs to the control word
    ApplyWord(word, hasNumber, number);
}

void TRichTextReader::ApplyWord(const QString &word, bool hasNumber, int number)
{
    using TDestination = TCharState::TDestination;
    // Both table destinations are set on state_, so they last only until their group's '}'.
    if (word == QLatin1String("fonttbl"))
        state_.destination = TDestination::FontTable;
    else if (word == QLatin1String("colortbl"))
        state_.destination = TDestination::ColourTable;
    else if (word == QLatin1String("red"))
        red_ = number;
    else if (word == QLatin1String("green"))
        green_ = number;
    else if (word == QLatin1String("blue"))
        blue_ = number;
    else if (word == QLatin1String("b"))
        state_.bold = !hasNumber || number != 0;
    else if (word == QLatin1String("cf"))
        state_.colour = number;
    else if (word == QLatin1String("fs") && hasNumber && number > 0)
        state_.halfPoints = number;
    else if (word == QLatin1String("f"))
        state_.font = number;
    else if (word == QLatin1String("par") && state_.destination == TDestination::Text) {
        // insertBlock starts the new paragraph. Setting the format afterwards makes the cursor
        // carry the current state into that paragraph.
        cursor_.insertBlock();
        cursor_.setCharFormat(Format());
    } else if (word == QLatin1String("emdash"))
        AddText(QString(QChar(0x2014)));
}

void TRichTextReader::AddText(const QString &text)
{
    using TDestination = TCharState::TDestination;
    switch (state_.destination) {
    case TDestination::FontTable:
        if (text != QLatin1String(";"))
            fontName_ += text;
        return;
    case TDestination::ColourTable:
        // Each ';' closes one entry, so the indexes match \cfN.
        // "{\colortbl;\red255\green0\blue0;}" gives colours_[0] = black from the empty first entry
        // and colours_[1] = red.
        if (text == QLatin1String(";")) {
            colours_.append(QColor(red_, green_, blue_));
            red_ = green_ = blue_ = 0;
        }
        return;
    case TDestination::Skipped:
        return;
    case TDestination::Text:
        break;
    }
    cursor_.insertText(text, Format());
}

QTextCharFormat TRichTextReader::Format() const
{
    QTextCharFormat format;
    // A font number missing from the table falls back to Verdana.
    format.setFontFamilies({fonts_.value(state_.font, QStringLiteral("Verdana"))});
    // Sizes are in half points, so \fs20 gives 10 pt.
    format.setFontPointSize(state_.halfPoints / 2.0);
    format.setFontWeight(state_.bold ? QFont::Bold : QFont::Normal);
    format.setForeground(state_.colour >= 0 && state_.colour < colours_.size() ? colours_[state_.colour]
                                                                                  : QColor(Qt::black));
    return format;
}

} // namespace

void RenderRichText(const QString &rtf, QTextDocument *document)
{
    // Clearing first makes each call replace the document's content rather than add to it.
    document->clear();
    TRichTextReader(rtf, document).Read();
}

// Looks up each fragment's foreground in the map. Keys are compared with QColor::rgb() values,
// which are opaque, and an empty map returns at once.
void RecolourText(QTextDocument *document, const QHash<QRgb, QColor> &colours)
{
    if (colours.isEmpty())
        return;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextFragment part = fragment.fragment();
            const QRgb from = part.charFormat().foreground().color().rgb();
            if (!colours.contains(from))
                continue;
            QTextCursor cursor(document);
            cursor.setPosition(part.position());
            cursor.setPosition(part.position() + part.length(), QTextCursor::KeepAnchor);
            // Only the foreground is merged, so each fragment keeps its font, size and weight.
            QTextCharFormat recoloured;
            recoloured.setForeground(colours.value(from));
            cursor.mergeCharFormat(recoloured);
        }
}
