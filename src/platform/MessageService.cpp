#include "MessageService.h"

#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>

namespace hv {

namespace {
MessageService::Responder& responder()
{
    static MessageService::Responder r;
    return r;
}
MessageService::PromptResponder& promptResponder()
{
    static MessageService::PromptResponder r;
    return r;
}
CriticalBoxHold*& innermostHold()
{
    static CriticalBoxHold* hold = nullptr;
    return hold;
}
} // namespace

void MessageService::setResponder(Responder r) { responder() = std::move(r); }
void MessageService::setPromptResponder(PromptResponder r) { promptResponder() = std::move(r); }

BoxAnswer MessageService::show(const BoxRequest& request)
{
    if (request.kind == BoxKind::Critical && innermostHold()) {
        innermostHold()->m_kept << request.text;
        return BoxAnswer::Ok;
    }
    if (responder())
        return responder()(request);

    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(QString::fromLatin1(kTitle));
    box.setTextFormat(Qt::PlainText);
    box.setText(request.text);
    switch (request.kind) {
    case BoxKind::Information: box.setIcon(QMessageBox::Information); break;
    case BoxKind::Critical: box.setIcon(QMessageBox::Critical); break;
    case BoxKind::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case BoxKind::Question:
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        break;
    }
    const int r = box.exec();
    if (request.kind == BoxKind::Question)
        return r == QMessageBox::Yes ? BoxAnswer::Yes : BoxAnswer::No;
    return BoxAnswer::Ok;
}

BoxAnswer MessageService::information(const QString& text) { return show({BoxKind::Information, text}); }
BoxAnswer MessageService::critical(const QString& text) { return show({BoxKind::Critical, text}); }

namespace {
QPointer<QMessageBox>& openNotice()
{
    static QPointer<QMessageBox> box;
    return box;
}
} // namespace

void MessageService::notice(const QString& text)
{
    closeNotice();
    if (responder()) {
        responder()({BoxKind::Critical, text});
        return;
    }
    auto* box = new QMessageBox(QApplication::activeWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(QString::fromLatin1(kTitle));
    box->setTextFormat(Qt::PlainText);
    box->setText(text);
    box->setIcon(QMessageBox::Critical);
    openNotice() = box;
    box->show();
}

void MessageService::closeNotice()
{
    if (QMessageBox* box = openNotice())
        box->close();
    openNotice() = nullptr;
}
BoxAnswer MessageService::exclamation(const QString& text) { return show({BoxKind::Exclamation, text}); }
bool MessageService::question(const QString& text) { return show({BoxKind::Question, text}) == BoxAnswer::Yes; }

CriticalBoxHold::CriticalBoxHold() : m_outer(innermostHold()) { innermostHold() = this; }

CriticalBoxHold::~CriticalBoxHold()
{
    // Holds end in the reverse order of their making (they live on the stack).
    innermostHold() = m_outer;
    for (const QString& text : std::as_const(m_kept))
        MessageService::critical(text);
}

bool CriticalBoxHold::Holding() { return innermostHold() != nullptr; }

void CriticalBoxHold::ShowPastHolds(const QString& text)
{
    CriticalBoxHold* const holds = innermostHold();
    innermostHold() = nullptr;
    MessageService::critical(text);
    innermostHold() = holds; // holds made while the box was up have ended
}

std::optional<QString> MessageService::prompt(const QString& text, const QString& defaultValue)
{
    if (promptResponder())
        return promptResponder()(text, defaultValue);
    QInputDialog dialog(QApplication::activeWindow());
    dialog.setWindowTitle(QString::fromLatin1(kTitle));
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setLabelText(text);
    // The label would take text that looks like markup as rich text.
    for (QLabel* label : dialog.findChildren<QLabel*>())
        label->setTextFormat(Qt::PlainText);
    dialog.setTextValue(defaultValue);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

} // namespace hv
