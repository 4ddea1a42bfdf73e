/*
 * Keeps per-control tip records and drives the one process-wide TipWindow from each Tooltip's
 * event filter. An Enter on a tool arms a single-shot show timer. Its timeout checks that the
 * pointer is still on the tool and calls showTip, which fills a TipLook from the record (or from
 * NeedText) in refreshShownTip and starts the auto-hide timer. Leave, clicks, the wheel and Hide
 * cancel a pending show and put the tip away through hideTip. sTipOwner records which object's tip
 * the window holds, so a showTip by any object first hides whatever is up, and the last Tooltip
 * destroyed deletes the window.
 */
#include "Tooltip.h"

#include "TipWindow.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QPalette>
#include <QStyleHints>
#include <QTimer>
#include <QWidget>
#include <utility>

namespace {

// The one tip window of the process and the number of live Tooltip objects.
hv::TipWindow* sTooltipWindow = nullptr;
// Constructions minus destructions; the window is created with the first object and deleted when
// this drops below one.
int sTooltipInstanceCount = 0;
// The object whose tip the window shows now.
QPointer<Tooltip> sTipOwner;

// Set on a value that names a system colour rather than an RGB triple; TranslateColor strips it to
// get the index.
constexpr quint32 kSystemColorBit = 0x80000000u;
// These two are the defaults AddTool uses when no fore or back colour is given.
constexpr quint32 kInfoText = 0x80000017u;
constexpr quint32 kInfoBackground = 0x80000018u;

// Cuts a title to TitleLength characters and pads it with blanks to exactly that length: "Hi"
// becomes "Hi" and 78 spaces, and a 100-character title keeps its first 80.
QString paddedTitle(const QString& title) { return title.left(Tooltip::TitleLength).leftJustified(Tooltip::TitleLength, QLatin1Char(' ')); }

} // namespace

QColor TranslateColor(quint32 oleColor)
{
    if (oleColor & kSystemColorBit) {
        // The system colours that a tip, a window or a button uses.
        const QPalette palette = QApplication::palette();
        // Only the indices listed map to the application palette; any other system index falls
        // back to black.
        switch (oleColor & ~kSystemColorBit) {
        case 0x05: return palette.color(QPalette::Base);
        case 0x08: return palette.color(QPalette::Text);
        case 0x0D: return palette.color(QPalette::Highlight);
        case 0x0E: return palette.color(QPalette::HighlightedText);
        case 0x0F: return palette.color(QPalette::Button);
        case 0x12: return palette.color(QPalette::ButtonText);
        case 0x17: return palette.color(QPalette::ToolTipText);
        case 0x18: return palette.color(QPalette::ToolTipBase);
        default: return QColor(Qt::black);
        }
    }
    // Without the system bit, any value above 24 bits is no colour and gives black.
    if (oleColor > 0xFFFFFFu)
        return QColor(Qt::black);
    // The low byte is red, then green, then blue: 0x123456 gives red 0x56, green 0x34, blue 0x12.
    return QColor(int(oleColor & 0xFF), int((oleColor >> 8) & 0xFF), int((oleColor >> 16) & 0xFF));
}

Tooltip::Tooltip(QObject* parent) : QObject(parent), m_showTimer(new QTimer(this)), m_hideTimer(new QTimer(this))
{
    if (!sTooltipWindow)
        sTooltipWindow = new hv::TipWindow();
    ++sTooltipInstanceCount;
    m_showTimer->setSingleShot(true);
    m_hideTimer->setSingleShot(true);
    connect(m_showTimer, &QTimer::timeout, this, [this] {
        // The pointer may have left the tool with no Leave to tell (an Enter
        // that came late, once a drag's release was handled; a leave during a
        // grab): a tip comes up only for the control under the pointer.
        QWidget* tool = std::exchange(m_pending, nullptr);
        if (tool && pointerOn(tool))
            showTip(tool, false);
    });
    // A tip shown through Show (tracking) is not auto-hidden; it stays up until Hide.
    connect(m_hideTimer, &QTimer::timeout, this, [this] {
        if (!m_tracking)
            hideTip();
    });
}

Tooltip::~Tooltip()
{
    // Only the owner of the tip on screen takes it down, so another object's tip survives this
    // one's destruction.
    if (sTipOwner == this && sTooltipWindow)
        sTooltipWindow->HideTip();
    for (const ToolRecord& r : m_tools)
        if (r.ToolObjPtr)
            r.ToolObjPtr->removeEventFilter(this);
    --sTooltipInstanceCount;
    // The count is clamped at zero, and the last object deletes the window, so Window() returns
    // null afterwards.
    if (sTooltipInstanceCount < 1) {
        sTooltipInstanceCount = 0;
        delete sTooltipWindow;
        sTooltipWindow = nullptr;
    }
}

hv::TipWindow* Tooltip::Window() { return sTooltipWindow; }

int Tooltip::InstanceCount() { return sTooltipInstanceCount; }

bool Tooltip::AddTool(QWidget* ToolObj, const std::optional<QString>& TooltipText, std::optional<quint32> ForeColor,
                      std::optional<quint32> BackColor, bool Baloon, const QString& Title, int Icon, int ShowMode,
                      int Margin, bool CenteredTooltip, bool Transparent, int Alignment, int Width)
{
    if (!ToolObj)
        return false;
    ToolRecord r;
    r.ToolId = reinterpret_cast<quintptr>(ToolObj);
    r.ToolObjPtr = ToolObj;
    // A missing colour falls back to the tooltip system colours, translated once here so later
    // draws use the stored QColor.
    r.BackColor = TranslateColor(BackColor.value_or(kInfoBackground));
    r.ForeColor = TranslateColor(ForeColor.value_or(kInfoText));
    r.Baloon = Baloon;
    r.Title = paddedTitle(Title);
    r.Icon = Icon;
    r.ShowMode = ShowMode;
    r.Margin = Margin;
    r.Alignment = Alignment;
    r.Width = Width;
    r.Text = TooltipText;
    r.Centered = CenteredTooltip;
    r.Transparent = Transparent;
    // A control added twice gets a second record, but record(), and so every later lookup, finds
    // only the first.
    m_tools.append(r);
    // The filter is how this object learns of Enter, Leave, clicks and the toolkit's own ToolTip
    // event for the control.
    ToolObj->installEventFilter(this);
    // A list or text area takes its clicks in its viewport: watch that too,
    // so a click there puts the tip away as on any other control.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(ToolObj))
        area->viewport()->installEventFilter(this);
    return true;
}

void Tooltip::SetDelayTimes(std::optional<int> Show, std::optional<int> AutoHide, std::optional<int> ReShow)
{
    // A call with no argument resets every delay to -1, the marker for the desktop default;
    // otherwise only the given delays change, and a negative one also means its default because
    // the getters test for >= 0.
    if (!Show && !AutoHide && !ReShow) {
        m_initial = m_autoPop = m_reshow = -1;
        return;
    }
    if (Show)
        m_initial = *Show;
    if (AutoHide)
        m_autoPop = *AutoHide;
    if (ReShow)
        m_reshow = *ReShow;
}

// The desktop's defaults follow its double-click time.
int Tooltip::initialDelay() const
{
    // With a 400 ms double-click time the defaults are 400 ms to show, 4000 ms until auto-hide and
    // 80 ms to reshow.
    return m_initial >= 0 ? m_initial : QGuiApplication::styleHints()->mouseDoubleClickInterval();
}
int Tooltip::autoPopDelay() const
{
    return m_autoPop >= 0 ? m_autoPop : 10 * QGuiApplication::styleHints()->mouseDoubleClickInterval();
}
int Tooltip::reshowDelay() const
{
    return m_reshow >= 0 ? m_reshow : QGuiApplication::styleHints()->mouseDoubleClickInterval() / 5;
}

Tooltip::ToolRecord* Tooltip::record(const QWidget* ToolObj)
{
    if (!ToolObj)
        return nullptr;
    for (ToolRecord& r : m_tools)
        if (r.ToolObjPtr == ToolObj)
            return &r;
    return nullptr;
}

bool Tooltip::pointerOn(const QWidget* tool)
{
    // The pointer counts as on the tool only while the tool is visible and the cursor, mapped into
    // its coordinates, lies within its rect.
    return tool->isVisible() && tool->rect().contains(tool->mapFromGlobal(QCursor::pos()));
}

const Tooltip::ToolRecord* Tooltip::Record(const QWidget* ToolObj) const
{
    return const_cast<Tooltip*>(this)->record(ToolObj);
}

QWidget* Tooltip::ShownTool() const
{
    // A visible window is not enough: this object must be the one that last showed a tip there.
    return (sTipOwner == this && sTooltipWindow && sTooltipWindow->isVisible()) ? m_shown.data() : nullptr;
}

void Tooltip::Show(QWidget* ToolObj)
{
    const ToolRecord* r = record(ToolObj);
    // A removed tool does not show; tracking keeps the tip up with no auto-hide and through Leave
    // and clicks.
    if (r && r->InWindow)
        showTip(ToolObj, true);
}

void Tooltip::Hide(QWidget* ToolObj)
{
    if (ToolObj && ShownTool() == ToolObj)
        hideTip();
}

bool Tooltip::UpdateTool(QWidget* ToolObj, const std::optional<QString>& TooltipText,
                         std::optional<quint32> ForeColor, std::optional<quint32> BackColor, std::optional<bool> Baloon,
                         const std::optional<QString>& Title, std::optional<int> Icon, std::optional<int> ShowMode,
                         std::optional<int> Margin, std::optional<bool> CenteredTooltip, std::optional<int> Alignment,
                         std::optional<int> Width)
{
    ToolRecord* r = record(ToolObj);
    if (!r)
        return false;
    if (TooltipText) {
        // An empty text clears the stored one, so every later show asks NeedText again.
        if (TooltipText->isEmpty())
            r->Text.reset();
        else
            r->Text = *TooltipText;
    }
    if (CenteredTooltip)
        r->Centered = *CenteredTooltip;
    if (BackColor)
        r->BackColor = TranslateColor(*BackColor);
    if (ForeColor)
        r->ForeColor = TranslateColor(*ForeColor);
    if (Baloon)
        r->Baloon = *Baloon;
    if (Title)
        r->Title = paddedTitle(*Title);
    if (Icon)
        r->Icon = *Icon;
    if (ShowMode)
        r->ShowMode = *ShowMode;
    if (Margin)
        r->Margin = *Margin;
    if (Alignment)
        r->Alignment = *Alignment;
    if (Width)
        r->Width = *Width;
    // A tip of this control that is up is redrawn in place with the new settings.
    if (ShownTool() == ToolObj)
        refreshShownTip();
    return true;
}

void Tooltip::RemoveTool(QWidget* ToolObj)
{
    ToolRecord* r = record(ToolObj);
    if (!r)
        return;
    // The record is kept but marked out, so the event filter ignores the control from now on.
    r->InWindow = false;
    if (ShownTool() == ToolObj)
        hideTip();
    // A show already scheduled for this control is cancelled too.
    if (m_pending == ToolObj) {
        m_showTimer->stop();
        m_pending = nullptr;
    }
}

bool Tooltip::eventFilter(QObject* watched, QEvent* event)
{
    auto* tool = qobject_cast<QWidget*>(watched);
    const ToolRecord* r = record(tool);
    if (!r && tool) {
        // A click in the viewport of a scroll area that is a tool counts as on the tool.
        auto* area = qobject_cast<QAbstractScrollArea*>(tool->parentWidget());
        const auto type = event->type();
        const bool click = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick
            || type == QEvent::Wheel;
        // Only clicks and the wheel are taken over from a tool's viewport; its other events, Enter
        // and Leave among them, pass on untouched.
        if (area && area->viewport() == tool && click && (r = record(area))) {
            tool = area;
        } else {
            return QObject::eventFilter(watched, event);
        }
    }
    if (!r || !r->InWindow)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ToolTip:
        return true; // the tool's tip is ours, not the toolkit's
    case QEvent::Enter:
        // The tool becomes pending and the show timer checks it again. With a tip of this object
        // up, or one hidden less than the initial delay ago, the short reshow delay applies: with
        // 400 ms defaults, a tip hidden 150 ms earlier lets the next come after 80 ms.
        m_pending = tool;
        // Moving on from one tip to the next tool shows the next tip sooner.
        m_showTimer->start((ShownTool() || (m_sinceHidden.isValid() && m_sinceHidden.elapsed() < initialDelay()))
                               ? reshowDelay()
                               : initialDelay());
        break;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::Hide:
        // Each of these cancels a pending show for this control and hides its tip, but a tip shown
        // through Show (tracking) stays.
        if (m_pending == tool) {
            m_showTimer->stop();
            m_pending = nullptr;
        }
        if (ShownTool() == tool && !m_tracking)
            hideTip();
        break;
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

bool Tooltip::refreshShownTip()
{
    // Works from m_shown, so showTip must set it before calling.
    QWidget* tool = m_shown;
    const ToolRecord* r = record(tool);
    if (!tool || !r || !sTooltipWindow)
        return false;
    QString text;
    if (r->Text) {
        text = *r->Text;
    } else {
        // The buffer is emptied first, so a handler that sets nothing leaves an empty text, which
        // hides the tip below.
        NeedTextBuffer.clear();
        emit NeedText(tool, NeedTextBuffer);
        text = NeedTextBuffer;
    }
    if (text.isEmpty()) {
        // A tip without text does not show.
        hideTip();
        return false;
    }
    hv::TipLook look;
    look.title = r->Title;
    look.text = text;
    look.foreColor = r->ForeColor;
    look.backColor = r->BackColor;
    look.balloon = r->Baloon;
    look.icon = r->Icon;
    look.margin = r->Margin;
    look.alignment = r->Alignment;
    look.width = r->Width;
    // Fading applies to rectangle tips only, never to balloons.
    look.animate = r->ShowMode != 0 && !r->Baloon;
    // A tip of this object that is already up is changed in place and not moved.
    if (sTooltipWindow->isVisible() && sTipOwner == this) {
        sTooltipWindow->UpdateTip(look);
        return true;
    }
    // Centred tips hang below the middle of the control; the others below the mouse pointer.
    QPoint anchor;
    const QRect inside = tool->rect();
    const QPoint cursor = tool->mapFromGlobal(QCursor::pos());
    // The anchor is the bottom middle of the control for centred and tracking tips and when the
    // cursor is outside: a 100x30 control gives its local point (50, 30). Otherwise the anchor is
    // 2 right of and 20 below the cursor, or just 4 below it for a balloon.
    if (r->Centered || m_tracking || !inside.contains(cursor))
        anchor = tool->mapToGlobal(QPoint(inside.width() / 2, inside.height()));
    else
        anchor = QCursor::pos() + QPoint(r->Baloon ? 0 : 2, r->Baloon ? 4 : 20);
    // The owner is set before ShowTip so that ShownTool and hideTip recognise the tip as this
    // object's.
    sTipOwner = this;
    sTooltipWindow->ShowTip(look, anchor);
    emit TipShown();
    return true;
}

void Tooltip::showTip(QWidget* tool, bool tracking)
{
    if (!sTooltipWindow || !tool)
        return;
    // Hiding resets m_shown and m_tracking, so they are set only after it.
    if (sTooltipWindow->isVisible())
        hideTip();
    m_shown = tool;
    m_tracking = tracking;
    // Without text there is no tip and no auto-hide timer.
    if (!refreshShownTip())
        return;
    if (tracking)
        m_hideTimer->stop();
    else
        m_hideTimer->start(autoPopDelay());
}

void Tooltip::hideTip()
{
    m_hideTimer->stop();
    m_tracking = false;
    if (sTooltipWindow && sTooltipWindow->isVisible()) {
        // A tip of another object goes away too: the window shows one tip at a time.
        QPointer<Tooltip> owner = sTipOwner;
        sTooltipWindow->HideTip();
        // Starts the clock that Enter reads to choose the reshow delay.
        m_sinceHidden.start();
        if (owner)
            emit owner->TipHidden();
    }
    m_shown = nullptr;
}
