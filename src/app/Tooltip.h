#pragma once
// Tooltips with a look of their own per control. All Tooltip objects of the
// process share one tip window; every control added as a tool keeps its own
// record (colours, shape, title and icon, margin, alignment, wrap width), and
// the record is applied to the shared window each time that control's tip is
// measured and drawn. Texts are always plain text.
//
// Colours are OLE colour values: an RGB value 0xBBGGRR, or a system colour
// with the top bit set (0x80000017 the tooltip text colour, 0x80000018 the
// tooltip background).
#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <optional>

class QTimer;
class QWidget;

namespace hv {
class TipWindow;
}

// An OLE colour value as a colour; black for a value that is no colour.
QColor TranslateColor(quint32 oleColor);

class Tooltip : public QObject {
    Q_OBJECT
public:
    static constexpr int TitleLength = 80;

    struct ToolRecord {
        quintptr ToolId = 0;           // the identity under which the window knows the tool
        QPointer<QWidget> ToolObjPtr;  // the control
        QColor BackColor;
        QColor ForeColor;
        bool Baloon = false;
        QString Title;                 // exactly 80 characters, blank-padded
        int Icon = 0;                  // 0 none, 1 information, 2 warning, 3 error
        int ShowMode = 0;              // non-zero: a rectangle tip fades into view
        int Margin = 0;
        int Alignment = 0;             // 0 left, 1 centred, 2 right
        int Width = 0;                 // > 0: the text wraps at this many pixels
        // What the window holds of the tool.
        std::optional<QString> Text;   // none: asked for with NeedText each time
        bool Centered = false;         // the tip is centred below the control
        bool Transparent = false;      // as given: every tip lets the mouse through (TipWindow)
        bool InWindow = true;          // false once RemoveTool took it out
    };

    explicit Tooltip(QObject* parent = nullptr);
    ~Tooltip() override;

    // Adds a control as a tool; false when the control cannot be a tool (none given).
    bool AddTool(QWidget* ToolObj, const std::optional<QString>& TooltipText = std::nullopt,
                 std::optional<quint32> ForeColor = std::nullopt, std::optional<quint32> BackColor = std::nullopt,
                 bool Baloon = false, const QString& Title = QString(), int Icon = 0, int ShowMode = 0, int Margin = 0,
                 bool CenteredTooltip = false, bool Transparent = false, int Alignment = 0, int Width = 0);

    // Delays in milliseconds before a tip shows, until it hides, and before
    // the next tool's tip shows while one is up. None given: every delay back
    // to the desktop's default; a negative value: that delay's default.
    void SetDelayTimes(std::optional<int> Show = std::nullopt, std::optional<int> AutoHide = std::nullopt,
                       std::optional<int> ReShow = std::nullopt);

    // Shows the control's tip below it until Hide, wherever the mouse is.
    void Show(QWidget* ToolObj);
    void Hide(QWidget* ToolObj);

    // Changes the given settings of a control that was added and redraws its
    // tip when it is up. An empty text makes the tip ask for its text
    // (NeedText). False, changing nothing, for a control that was never added.
    bool UpdateTool(QWidget* ToolObj, const std::optional<QString>& TooltipText = std::nullopt,
                    std::optional<quint32> ForeColor = std::nullopt, std::optional<quint32> BackColor = std::nullopt,
                    std::optional<bool> Baloon = std::nullopt, const std::optional<QString>& Title = std::nullopt,
                    std::optional<int> Icon = std::nullopt, std::optional<int> ShowMode = std::nullopt,
                    std::optional<int> Margin = std::nullopt, std::optional<bool> CenteredTooltip = std::nullopt,
                    std::optional<int> Alignment = std::nullopt, std::optional<int> Width = std::nullopt);

    // Takes the control's tool out of the window; its record stays.
    void RemoveTool(QWidget* ToolObj);

    int ToolCount() const { return int(m_tools.size()); }
    // The control's record (the first one when it was added twice); none when never added.
    const ToolRecord* Record(const QWidget* ToolObj) const;
    // The control whose tip is up; none when no tip of this object is up.
    QWidget* ShownTool() const;

    // The shared tip window; none while no Tooltip exists.
    static hv::TipWindow* Window();
    static int InstanceCount();

signals:
    // A tip without a text of its own is about to show: the handler may set the text.
    void NeedText(QWidget* Tool, QString& TooltipText);
    void TipShown();
    void TipHidden();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ToolRecord* record(const QWidget* ToolObj);
    void showTip(QWidget* tool, bool tracking);
    void hideTip();
    bool refreshShownTip();
    static bool pointerOn(const QWidget* tool);
    int initialDelay() const;
    int autoPopDelay() const;
    int reshowDelay() const;

    QVector<ToolRecord> m_tools;
    QTimer* m_showTimer;
    QTimer* m_hideTimer;
    QPointer<QWidget> m_pending;
    QPointer<QWidget> m_shown;
    bool m_tracking = false;
    QElapsedTimer m_sinceHidden;
    int m_initial = -1;
    int m_autoPop = -1;
    int m_reshow = -1;
    QString NeedTextBuffer;
};
