#pragma once
// The dialogue box: a read-only rich text box with a maximum length. Its change
// handler empties the box when the text has reached the maximum length (except
// for a change that the writer itself announces, see WriterChange) and then
// moves the focus to the message entry box.
#include <QPointer>
#include <QTextEdit>

namespace hv {

class RichTextBox : public QTextEdit {
    Q_OBJECT
public:
    explicit RichTextBox(QWidget* parent = nullptr);

    int MaxLength() const { return m_maxLength; }
    void SetMaxLength(int length) { m_maxLength = length; }
    // Length of the plain text, counting a paragraph break as the two
    // characters CR LF, as the box's text reads.
    int TextLength() const;
    // The plain text with CR LF paragraph breaks.
    QString Text() const;

    // The entry box that receives the focus after every change.
    void SetFocusTarget(QWidget* target) { m_focusTarget = target; }

    // While alive, the change handler does not empty the box.
    class WriterChange {
    public:
        explicit WriterChange(RichTextBox* box) : m_box(box) { ++m_box->m_writerDepth; }
        ~WriterChange() { --m_box->m_writerDepth; }
        WriterChange(const WriterChange&) = delete;
        WriterChange& operator=(const WriterChange&) = delete;

    private:
        RichTextBox* m_box;
    };

private:
    void onChange();

    int m_maxLength = 1000;
    int m_writerDepth = 0;
    QPointer<QWidget> m_focusTarget;
};

} // namespace hv
