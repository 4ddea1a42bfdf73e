#pragma once
// The message history viewer: the records of "history.txt" in plain text,
// with Find and Find Next.
#include <QMainWindow>

class QTextEdit;

class frmHistory : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kFindPrompt = "Enter text to be found:";
    static constexpr const char* kNotFound = "String not found.";

    explicit frmHistory(QWidget* parent = nullptr);

    // The client area, 6600 x 3270 twips.
    static QSize ClientSize();

    // Reads the history file into the viewer; while logging is on the file
    // is closed for the reading and opened for appending again afterwards.
    void Form_Load();

    void mClose_Click();
    // Asks for a text and selects its first match from the selection's start on.
    void mFind_Click();
    // Selects the next match of the selected text.
    void mFindNext_Click();

    QTextEdit* RichTextBox1() const { return m_RichTextBox1; }

private:
    // Searches, case-insensitively, from `start`; selects a match and gives
    // the text the focus, or tells that there is none.
    void findFrom(const QString& text, int start);

    QTextEdit* m_RichTextBox1;
};
