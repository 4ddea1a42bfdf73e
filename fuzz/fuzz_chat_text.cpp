// Chat text as it comes off a chat link: bytes in arbitrary pieces, decoded
// per link as the socket element does, each non-empty piece shown in the
// dialogue box as the contact's text.
//
// Input: the first byte says how many cuts follow (at most 15), each cut one
// byte (a piece length); the rest is the stream.
//
// Checked on every run: well-formed UTF-8 pieces decode to exactly the text
// the whole stream decodes to (a character split between reads arrives
// whole); each
// text stands in the box as plain text, character for character after its
// "says" line (line breaks aside; a text that fills the box alone stands
// alone, cut to the start the box holds); the box's length after each
// paragraph is what the writer counted for it: the box is emptied exactly
// when the paragraph would reach the maximum length, never erases the
// paragraph it has just added, and never reaches its maximum length.
#include "Chat.h"
#include "FakeSurface.h"
#include "FuzzApplication.h"
#include "FuzzSupport.h"
#include "MainSurface.h"
#include "modMain.h"
#include "RichTextBox.h"
#include "Sound.h"
#include "Wait.h"

#include <QStringDecoder>
#include <QTextDocument>

#include <cstddef>
#include <cstdint>

namespace {

FakeSurface* surface = nullptr;
const QString kSender = QStringLiteral("Opponent");

// The length a paragraph adds: its two leading breaks and its text.
qsizetype paragraphLength(const QString& text) { return 4 + hv::LengthInBox(text); }

// What the box holds of a text: all of it, or the start that fits alone.
QString inBox(const QString& text, int maxLength)
{
    return paragraphLength(text) >= maxLength ? hv::LeftInBox(text, maxLength - 5) : text;
}

qsizetype afterParagraph(qsizetype before, const QString& text, int maxLength)
{
    const qsizetype added = paragraphLength(text);
    return (before + added >= maxLength ? 0 : before) + paragraphLength(inBox(text, maxLength));
}

QString withoutBreaks(const QString& s)
{
    QString out;
    for (const QChar c : s)
        if (!hv::IsBreakInBox(c))
            out += c;
    return out;
}

void show(const QString& text)
{
    hv::RichTextBox& box = surface->dialogue;
    const QString saysLine = kSender + QStringLiteral(" says: ");
    const qsizetype afterSays = afterParagraph(box.TextLength(), saysLine, box.MaxLength());
    // A text too long for what the box holds empties it, "says" line and all.
    const bool emptied = afterSays + paragraphLength(text) >= box.MaxLength();
    hv::ShowReceivedChatText(kSender, text);
    HV_FUZZ_CHECK(box.TextLength() == afterParagraph(afterSays, text, box.MaxLength()));
    HV_FUZZ_CHECK(box.TextLength() < box.MaxLength());
    const QString shown = withoutBreaks(box.document()->toRawText());
    if (emptied) {
        HV_FUZZ_CHECK(shown == withoutBreaks(inBox(text, box.MaxLength())));
        HV_FUZZ_CHECK(withoutBreaks(text).startsWith(shown));
    } else {
        HV_FUZZ_CHECK(shown.endsWith(withoutBreaks(saysLine + text)));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    hvfuzz::StartApplication(argc, argv);
    surface = new FakeSurface;
    surface->dialogue.SetMaxLength(400);
    hv::mainSurface = surface;
    gSoundsOn = false;
    hv::SetWaitFunction(hv::WaitKind::Chat, [](int) {});
    hv::SetWaitFunction(hv::WaitKind::Tray, [](int) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const hvfuzz::PiecedStream input = hvfuzz::SplitIntoPieces(data, size);
    const QByteArray& stream = input.stream;

    QStringDecoder decoder(QStringDecoder::Utf8);
    QString all;
    for (const QByteArray& piece : input.pieces) {
        const QString text = decoder.decode(piece);
        all += text;
        if (!text.isEmpty())
            show(text);
    }
    // Each run starts on an empty box; what one run leaves would only slow the
    // leak check of the next.
    surface->dialogue.clear();
    // Well-formed UTF-8 arrives whole whatever the pieces.
    const QString whole = QString::fromUtf8(stream);
    if (whole.toUtf8() == stream)
        HV_FUZZ_CHECK(all == whole);
    return 0;
}
