/*
 * Holds the main window pointer; dialogue lines are dropped while it is null.
 */
#include "MainSurface.h"

#include "modMain.h"

hv::MainSurface* hv::mainSurface = nullptr;

void hv::WriteDialogueLine(const QString& text, int colour)
{
    if (mainSurface)
        WriteMessageToRichTextBox(mainSurface->RichTextBox1(), text, colour);
}
