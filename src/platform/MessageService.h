#pragma once
// Every message box and prompt of the program goes through here, so that tests
// can answer them and nothing ever waits for a click in CI.
#include <QString>
#include <functional>
#include <optional>

namespace hv {

enum class BoxKind { Information, Question, Critical, Exclamation };
enum class BoxAnswer { Ok, Yes, No, Cancel };

struct BoxRequest {
    BoxKind kind;
    QString text;
};

class MessageService {
public:
    using Responder = std::function<BoxAnswer(const BoxRequest&)>;
    using PromptResponder = std::function<std::optional<QString>(const QString& text, const QString& defaultValue)>;

    static constexpr const char* kTitle = "Halvoren";

    // Shows a box with the title "Halvoren" and plain text (never rich text).
    static BoxAnswer information(const QString& text);
    static BoxAnswer critical(const QString& text);
    static BoxAnswer exclamation(const QString& text);
    // Question with Yes and No; true for Yes.
    static bool question(const QString& text);
    // A one-line text prompt; no value when cancelled.
    static std::optional<QString> prompt(const QString& text, const QString& defaultValue = {});

    // Tests install a responder; the program leaves it empty (QMessageBox is used).
    static void setResponder(Responder responder);
    static void setPromptResponder(PromptResponder responder);

private:
    static BoxAnswer show(const BoxRequest& request);
};

} // namespace hv
