#include "showntext.h"

#include <QChar>
#include <QList>

#include <cstring>

namespace {

constexpr uint kReplacement = 0xFFFD;
constexpr uint kEllipsis = 0x2026;
constexpr uint kFirstStrongIsolate = 0x2068;
constexpr uint kPopDirectionalIsolate = 0x2069;

bool IsControl(uint c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Separator_Line ||
           category == QChar::Separator_Paragraph;
}

bool OpensIsolate(uint c)
{
    const QChar::Direction d = QChar::direction(c);
    return d == QChar::DirLRI || d == QChar::DirRLI || d == QChar::DirFSI;
}

// A bidi control (the marks, embeddings, overrides and isolates) or a character of a
// right-to-left script: either can turn the writing direction of the text around it.
bool TurnsDirection(uint c)
{
    switch (QChar::direction(c)) {
    case QChar::DirR: case QChar::DirAL: case QChar::DirAN:
    case QChar::DirLRE: case QChar::DirLRO: case QChar::DirRLE: case QChar::DirRLO: case QChar::DirPDF:
    case QChar::DirLRI: case QChar::DirRLI: case QChar::DirFSI: case QChar::DirPDI:
        return true;
    default:
        return c == 0x200E || c == 0x200F || c == 0x061C;  // LRM, RLM, ALM
    }
}

// Control characters made visible, and a text that can turn the direction isolated.
QString Visible(const QList<uint>& characters)
{
    QList<uint> out;
    out.reserve(characters.size() + 8);
    bool turns = false;
    int openIsolates = 0;
    for (const uint c : characters) {
        turns = turns || TurnsDirection(c);
        if (IsControl(c) || (c == kPopDirectionalIsolate && openIsolates == 0)) {
            out.append(kReplacement);
            continue;
        }
        openIsolates += OpensIsolate(c) ? 1 : c == kPopDirectionalIsolate ? -1 : 0;
        out.append(c);
    }
    if (turns) {
        out.prepend(kFirstStrongIsolate);
        out.append(QList<uint>(openIsolates + 1, kPopDirectionalIsolate));
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(out.constData()), out.size());
}

}  // namespace

QString QuotedText(const QString& typed)
{
    QList<uint> characters = typed.toUcs4();
    if (characters.size() > kMaxQuotedCharacters) {
        constexpr qsizetype head = kMaxQuotedCharacters / 2;
        constexpr qsizetype tail = kMaxQuotedCharacters - head - 1;
        characters = characters.first(head) + QList<uint>{kEllipsis} + characters.last(tail);
    }
    return Visible(characters);
}

QString LibText(const char* text)
{
    if (text == nullptr)
        return {};
    // A character takes at most 4 bytes: a text longer than this has more characters than
    // are shown.
    constexpr size_t kBytesRead = 4 * kMaxLibTextCharacters + 1;
    const size_t bytes = strnlen(text, kBytesRead);
    QList<uint> characters = QString::fromUtf8(text, static_cast<qsizetype>(bytes)).toUcs4();
    if (characters.size() > kMaxLibTextCharacters) {
        characters.resize(kMaxLibTextCharacters - 1);
        characters.append(kEllipsis);
    }
    return Visible(characters);
}

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

std::string Quoted(const std::string& typed)
{
    const QString shown = QuotedText(QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size())));
    return "\"" + Utf8(shown) + "\"";
}
