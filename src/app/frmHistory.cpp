/*
 * Shows the history log as plain text in a read-only box, inside a main window that destroys
 * itself when closed, with Close, Find and Find Next menu entries. The constructor only builds the
 * window; Form_Load fills the box by pausing history logging, reading the log record by record and
 * resuming logging afterwards. Find and Find Next both go through findFrom, which marks a match as
 * the box's selection, so Find Next searches for whatever Find, or the user, last selected.
 */
#include "frmHistory.h"

#include "MessageLogging.h"
#include "MessageService.h"
#include "Twips.h"
#include "modFileStuff.h"
#include "modMain.h"

#include <QMenu>
#include <QMenuBar>
#include <QTextEdit>

frmHistory::frmHistory(QWidget* parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("frmHistory"));
    // Closing deletes the window, so no pointer to it may be used after mClose_Click.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Message History"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(ClientSize());
    setCentralWidget(client);

    m_RichTextBox1 = new QTextEdit(client);
    m_RichTextBox1->setObjectName(QStringLiteral("RichTextBox1"));
    m_RichTextBox1->setGeometry(hv::TwipsRect(120, 120, 6375, 3015));
    m_RichTextBox1->setReadOnly(true);
    m_RichTextBox1->setAcceptRichText(false);
    // Read-only, yet the selection stays visible and movable by keyboard.
    m_RichTextBox1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    file->setObjectName(QStringLiteral("mFile"));
    QAction* close = file->addAction(QStringLiteral("Close"));
    close->setObjectName(QStringLiteral("mClose"));
    QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
    edit->setObjectName(QStringLiteral("mEdit"));
    QAction* find = edit->addAction(QStringLiteral("Find..."));
    find->setObjectName(QStringLiteral("mFind"));
    QAction* findNext = edit->addAction(QStringLiteral("Find Next..."));
    findNext->setObjectName(QStringLiteral("mFindNext"));
    connect(close, &QAction::triggered, this, &frmHistory::mClose_Click);
    connect(find, &QAction::triggered, this, &frmHistory::mFind_Click);
    connect(findNext, &QAction::triggered, this, &frmHistory::mFindNext_Click);
}

QSize frmHistory::ClientSize() { return QSize(hv::Px(6600), hv::Px(3270)); }

void frmHistory::Form_Load()
{
    hv::HistoryLog::Suspend();
    QString text;
    const int file = OpenLocalFile(hv::HistoryLog::Path(), 2);
    // A handle of 0 means the open failed; the box is then cleared, and logging is still resumed
    // below.
    bool failed = file == 0;
    if (!failed) {
        QString line;
        // One record after the other, nothing between them.
        while (hv::LineInput(file, line))
            text += Scramble(line);
        // The loop also stops on a read error; only a stop at the end of the file counts as a full
        // read.
        failed = !hv::EndOfFile(file);
        hv::CloseFile(file);
    }
    // Whatever was read is shown, even after a failure.
    m_RichTextBox1->setPlainText(text);
    if (!hv::HistoryLog::Resume())
        failed = true;
    if (failed)
        hv::MessageService::information(QString::fromLatin1(hv::MessageLogging::kErrorText));
}

void frmHistory::mClose_Click() { close(); }

void frmHistory::findFrom(const QString& text, int start)
{
    // An empty text counts as no match. Find Next on a selection "abc" starting at 10 searches
    // from 11, so the same match is skipped.
    const int found = text.isEmpty() ? -1 : int(m_RichTextBox1->toPlainText().indexOf(text, start, Qt::CaseInsensitive));
    if (found < 0) {
        hv::MessageService::information(QString::fromLatin1(kNotFound));
        return;
    }
    m_RichTextBox1->setFocus();
    QTextCursor cursor = m_RichTextBox1->textCursor();
    cursor.setPosition(found);
    // The anchor goes to the match's start and the cursor to its end: "abc" found at 10 selects 10
    // to 13.
    cursor.setPosition(found + int(text.size()), QTextCursor::KeepAnchor);
    m_RichTextBox1->setTextCursor(cursor);
}

void frmHistory::mFind_Click()
{
    const std::optional<QString> answer = hv::MessageService::prompt(QString::fromLatin1(kFindPrompt));
    if (!answer || answer->isEmpty())
        return; // cancelled, or nothing to look for
    // From the selection's start, so that a match at the very beginning is found.
    findFrom(*answer, m_RichTextBox1->textCursor().selectionStart());
}

void frmHistory::mFindNext_Click()
{
    const QTextCursor cursor = m_RichTextBox1->textCursor();
    // Past the start of the current match, so that the next one is found.
    findFrom(cursor.selectedText(), cursor.selectionStart() + 1);
}
