#pragma once
// Measures of a window as the user sees it: clipped texts and the Tab order.
#include <QStringList>
#include <QWidget>

namespace hvtest {

// With the fonts the program picks: the window's caption fits its title bar,
// every visible control lies inside the window (`area`: the part that holds
// the controls, the window itself when none; `offArea`: controls placed
// outside it on purpose), every label's, check box's, frame's and button's
// text fits its width, a wrapping label's lines fit its height, a picture
// button's caption fits it at a readable size and a list's column headers
// fit their columns. The offending controls with what is wrong, empty when
// nothing is.
QStringList LayoutProblems(QWidget* window, QWidget* area = nullptr, const QStringList& offArea = {});

// The names of the controls that the Tab key visits, in order, from the first.
QStringList TabOrder(QWidget* window);

} // namespace hvtest
